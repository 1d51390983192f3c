/* Resource ids shared by the resource scripts and the code that loads them. */
#ifndef VL_RESOURCE_IDS_H
#define VL_RESOURCE_IDS_H

#define VL_PIPL_ID 16000         /* type "PIPL": what the host reads first */
#define VL_ABOUT_DIALOG_ID 777   /* the About box's dialog template */
#define VL_LOGO_BITMAP_ID 101    /* the logo the About box shows */
#define VL_RT_DIALOG 5           /* resource type of a dialog template (RT_DIALOG) */

#endif
