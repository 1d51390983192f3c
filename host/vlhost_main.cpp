// vlhost: the pack's command-line host. Loads a plug-in library the way the host
// application does and turns images into images.
#include "cli.h"

int main(int argc, char** argv) { return vlhost::Main(argc, argv); }
