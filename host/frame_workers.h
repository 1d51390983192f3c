// Frames rendered on worker threads, each worker through its own instance of a library
// (instance_api.h), and handed back in the order they were given, so that a run reads
// and writes its frames in order while several render at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "effect_host.h"
#include "instance_api.h"

namespace vlhost {

// One frame's work: the parameter values as the host sends them for PF_Cmd_RENDER (entry
// 0, the input layer, is pointed at input by the worker), the generator state the frame
// starts from and the world it renders into.
struct FrameJob {
    std::vector<PF_ParamDef> values;
    World input, output;
    uint32_t generatorState = 1;
};

class FrameWorkers {
public:
    FrameWorkers(const VlInstanceApi& api, int workers);
    // Lets the frames being rendered finish, starts no others and ends the threads.
    ~FrameWorkers();
    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    void Submit(FrameJob job);
    // Frames given and not yet taken.
    size_t pending() const { return frames_.size(); }
    // Waits for the oldest frame given, and hands over its output; false with *error when
    // a worker could not make its instance.
    bool TakeOldest(World* output, std::string* error);

private:
    struct Frame {
        FrameJob job;
        bool done = false;
    };
    void Work();

    const VlInstanceApi& api_;
    std::mutex lock_;
    std::condition_variable workGiven_, frameDone_;
    std::deque<std::unique_ptr<Frame>> frames_;  // in the order given, until taken
    std::deque<Frame*> waiting_;                 // given and not yet started
    bool stopping_ = false;
    std::string failure_;
    std::vector<std::thread> threads_;
};

// What rendering a frame of output with these values does to a generator's state.
uint32_t StateAfterFrame(const VlInstanceApi& api, uint32_t state, std::vector<PF_ParamDef>& values, World& input,
                         World& output);

}  // namespace vlhost
