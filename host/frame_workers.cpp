#include "frame_workers.h"

#include <utility>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace vlhost {
namespace {

// The pointers the entry point's render takes, entry 0 pointed at the input.
std::vector<PF_ParamDef*> ParamPointers(std::vector<PF_ParamDef>& values, World& input) {
    values[0].u.ld = input.Layer();
    std::vector<PF_ParamDef*> params;
    for (PF_ParamDef& def : values) params.push_back(&def);
    return params;
}

}  // namespace

uint32_t StateAfterFrame(const VlInstanceApi& api, uint32_t state, std::vector<PF_ParamDef>& values, World& input,
                         World& output) {
    std::vector<PF_ParamDef*> params = ParamPointers(values, input);
    PF_LayerDef out = output.Layer();
    uint32_t mul = 1, add = 0;
    api.frameJump(params.data(), &out, &mul, &add);
    return state * mul + add;
}

FrameWorkers::FrameWorkers(const VlInstanceApi& api, int workers) : api_(api) {
#if !defined(_WIN32)
    // The workers start with the interrupts held back, so that they reach the main thread,
    // which holds them back itself while it changes the list of staged files the handler
    // removes.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
#endif
    for (int i = 0; i < workers; ++i) threads_.emplace_back(&FrameWorkers::Work, this);
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}

FrameWorkers::~FrameWorkers() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    workGiven_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void FrameWorkers::Submit(FrameJob job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        frames_.push_back(std::make_unique<Frame>(Frame{std::move(job)}));
        waiting_.push_back(frames_.back().get());
    }
    workGiven_.notify_one();
}

bool FrameWorkers::TakeOldest(World* output, std::string* error) {
    std::unique_lock<std::mutex> hold(lock_);
    frameDone_.wait(hold, [&] { return !failure_.empty() || frames_.front()->done; });
    if (!failure_.empty()) {
        *error = failure_;
        return false;
    }
    *output = std::move(frames_.front()->job.output);
    frames_.pop_front();
    return true;
}

void FrameWorkers::Work() {
    EffectInstance* instance = api_.create();
    if (!instance) {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = "a worker's instance of the effect could not get its memory";
        frameDone_.notify_all();
        return;
    }
    for (;;) {
        Frame* frame;
        {
            std::unique_lock<std::mutex> hold(lock_);
            workGiven_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_) break;
            frame = waiting_.front();
            waiting_.pop_front();
        }
        FrameJob& job = frame->job;
        api_.seed(instance, job.generatorState);
        std::vector<PF_ParamDef*> params = ParamPointers(job.values, job.input);
        PF_LayerDef out = job.output.Layer();
        api_.render(instance, params.data(), &out);
        {
            std::lock_guard<std::mutex> hold(lock_);
            frame->done = true;
        }
        frameDone_.notify_all();
    }
    api_.destroy(instance);
}

}  // namespace vlhost
