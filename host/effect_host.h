// A small host for the pack's plug-ins: loads a library (or takes a linked-in entry
// point), sends the host commands, records parameter registration through the
// callbacks and renders frames. vlhost, the tests and the benchmarks all use it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_api.h"
#include "instance_api.h"
#include "pipl_reader.h"

namespace vlhost {

// A pixel world the host owns: rowbytes may exceed 4 x width (padding columns).
struct World {
    int32_t width = 0, height = 0, rowbytes = 0;
    std::vector<uint8_t> bytes;

    World() = default;
    World(int32_t w, int32_t h, int32_t rowBytes) : width(w), height(h), rowbytes(rowBytes), bytes(size_t(rowBytes) * size_t(h)) {}
    uint8_t* Pixel(int32_t x, int32_t y) { return bytes.data() + size_t(y) * size_t(rowbytes) + 4 * size_t(x); }
    PF_LayerDef Layer();
};

// An opened plug-in library; closes it when destroyed.
class PluginLibrary {
public:
    static std::unique_ptr<PluginLibrary> Open(const std::string& path, std::string* error);
    ~PluginLibrary();
    PF_EntryFunc entry() const { return entry_; }
    // The library's instances (instance_api.h), nullptr where it exports none of this
    // host's version (the Windows files, older or foreign libraries).
    const VlInstanceApi* instanceApi() const { return instances_; }
    const std::string& path() const { return path_; }

private:
    PluginLibrary() = default;
    void* handle_ = nullptr;
    PF_EntryFunc entry_ = nullptr;
    VlInstanceApi instanceTable_{};
    const VlInstanceApi* instances_ = nullptr;  // &instanceTable_ once filled
    std::string path_;
};

class EffectHost {
public:
    explicit EffectHost(PF_EntryFunc entry);
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    // Sends any command with the host's records; params and output as given.
    PF_Err Send(PF_Cmd cmd, PF_ParamDef** params = nullptr, PF_LayerDef* output = nullptr);
    // Global setup, then parameter setup; the registered table becomes the current values.
    PF_Err Setup();

    PF_InData& inData() { return in_data_; }
    PF_OutData& outData() { return out_data_; }
    const PF_OutData& outData() const { return out_data_; }

    // Registered parameters as the host received them; entry 0 is the input layer.
    const std::vector<PF_ParamDef>& registered() const { return registered_; }
    // Current values, one per registered parameter (entry 0 is the input layer).
    std::vector<PF_ParamDef>& values() { return values_; }

    // Index of a parameter by name or by its decimal index; error text when unknown
    // or ambiguous.
    int FindParam(const std::string& nameOrIndex, std::string* error) const;
    // Sets a value from text as vlhost's --set reads it; error text on a bad value.
    bool SetFromText(int index, const std::string& text, std::string* error);
    // A slider's value (x) or a point's position in layer pixels (x, y, rounded to 16.16
    // to the nearest 1/65536), unchecked: SetFromText stores through it once a value is
    // valid, keyframes for the values between keys it accepted.
    void SetNumbers(int index, double x, double y);
    // Points not set explicitly start at their default percentage of the layer.
    void PlacePoints(int32_t layerWidth, int32_t layerHeight);

    // Renders one frame: input is parameter 0, output the world written. The plug-in's
    // answer: anything but PF_Err_NONE means the output is not a picture.
    PF_Err Render(World& input, World& output);

    // Test hooks: observe or fail registration, see the callbacks in order.
    std::function<PF_Err(const PF_ParamDef&)> onAddParam;
    std::vector<std::string> callbackLog;
    void* mainWindow = nullptr;  // what get_platform_data answers for the main window

private:
    static PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def);
    static char* StrCopy(char* dst, const char* src);
    static PF_Err PlatformData(PF_ProgPtr ref, PF_PlatDataID which, void* data);

    PF_EntryFunc entry_;
    PF_InData in_data_{};
    PF_OutData out_data_{};
    PF_UtilCallbacks utils_{};
    std::vector<PF_ParamDef> registered_;
    std::vector<PF_ParamDef> values_;
    std::vector<bool> explicitlySet_;
};

const char* KindName(PF_ParamType type);

}  // namespace vlhost
