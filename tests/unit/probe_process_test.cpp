// The probe scheduler's rules over a fake system whose clock and workers a test scripts: the
// start allowance, the time limit from a worker's first message, the output cap, a worker that
// ended read to its last byte and never taken for one that did not answer, and a stop request.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/probe_process.h"

namespace {

using namespace std::chrono_literals;
using Time = ProbeClock::duration;

// A worker as the fake system plays it: what it writes when, and when and how it ends.
struct Script {
    bool starts = true;
    std::vector<std::pair<Time, std::string>> writes;  // in time order
    std::optional<Time> endsAt;
    ProbeEnd end{ProbeEnd::How::Exited, 0};
};

// What the fake saw of a worker.
struct Seen {
    std::optional<Time> killedAt;
    bool released = false;
};

class FakeSystem final : public ProbeSystem {
public:
    FakeSystem(std::map<ProbeKind, Script> scripts, std::map<ProbeKind, Seen>& seen) : scripts_(std::move(scripts)), seen_(seen) {}

    // A system that can't wait on the workers: every wait lasts until its deadline.
    bool wakesOnEvents = true;
    std::optional<Time> stopAt;

    std::unique_ptr<ProbeProcess> start(ProbeKind kind) override {
        if (!scripts_[kind].starts) return nullptr;
        return std::make_unique<Process>(*this, kind);
    }

    void wait(const std::vector<ProbeProcess*>& running, ProbeClock::time_point until) override {
        Time next = until.time_since_epoch();
        for (const ProbeProcess* process : running) {
            if (!wakesOnEvents) break;
            const Script& s = scripts_[static_cast<const Process*>(process)->kind];
            for (const auto& [at, bytes] : s.writes) {
                if (at > now_) next = std::min(next, at);
            }
            if (s.endsAt && *s.endsAt > now_) next = std::min(next, *s.endsAt);
        }
        if (stopAt && *stopAt > now_) next = std::min(next, *stopAt);
        ASSERT_GE(next, now_);
        now_ = next;
    }

    ProbeClock::time_point now() override { return ProbeClock::time_point(now_); }
    int stopSignal() override { return stopAt && now_ >= *stopAt ? 15 : 0; }

private:
    // A worker as its script plays it on the fake's clock.
    struct Process final : public ProbeProcess {
        Process(FakeSystem& system, ProbeKind kind) : system(system), kind(kind) {}
        ~Process() override { system.seen_[kind].released = true; }

        // What the worker wrote until now, or until its end, or until it was killed.
        std::size_t read(char* buffer, std::size_t size) override {
            const Script& s = system.scripts_[kind];
            Time until = system.now_;
            if (s.endsAt) until = std::min(until, *s.endsAt);
            if (system.seen_[kind].killedAt) until = std::min(until, *system.seen_[kind].killedAt);
            std::string written;
            for (const auto& [at, bytes] : s.writes) {
                if (at <= until) written += bytes;
            }
            const std::size_t n = std::min(size, written.size() - taken);
            std::copy_n(written.data() + taken, n, buffer);
            taken += n;
            return n;
        }

        std::optional<ProbeEnd> ended() override {
            const Script& s = system.scripts_[kind];
            if (s.endsAt && *s.endsAt <= system.now_) return s.end;
            return std::nullopt;
        }

        void kill() override { system.seen_[kind].killedAt = system.now_; }

        FakeSystem& system;
        const ProbeKind kind;
        std::size_t taken = 0;
    };

    std::map<ProbeKind, Script> scripts_;
    std::map<ProbeKind, Seen>& seen_;
    Time now_{};
};

const std::string Started = frameMessage({});
const std::string Record = frameMessage("record");

// Runs the three workers' scripts (a kind without a script is not started) and finishes each
// in the run's order, also one that could not be started.
struct Finished {
    std::map<ProbeKind, ProbeEnd> ends;
    std::map<ProbeKind, std::string> output;
    std::map<ProbeKind, Seen> seen;
};
Finished runScripts(const std::map<ProbeKind, Script>& scripts, bool wakesOnEvents = true,
                    std::optional<Time> stopAt = std::nullopt) {
    Finished out;
    auto system = std::make_unique<FakeSystem>(scripts, out.seen);
    system->wakesOnEvents = wakesOnEvents;
    system->stopAt = stopAt;
    ProbeScheduler scheduler(std::move(system));
    for (const auto& [kind, script] : scripts) scheduler.start(kind);
    for (const auto& [kind, script] : scripts) out.ends[kind] = scheduler.finish(kind, out.output[kind]);
    return out;
}

TEST(ProbeScheduler, DeadlineFromTheFirstMessageWithinTheStartAllowance) {
    // A worker that never ends is killed 15 s after its first message, and never later than
    // 15 s after the start allowance (10 s) has run out; what it wrote until then is kept.
    struct Case {
        const char* name;
        std::vector<std::pair<Time, std::string>> writes;
        Time killedAt;
    };
    const Case cases[] = {
        {"says it runs at once", {{100ms, Started}}, 15100ms},
        {"slow to start", {{8s, Started}, {9s, Record}}, 23s},
        {"starts after the allowance", {{12s, Started}}, 25s},
        {"never says a word", {}, 25s},
    };
    for (const Case& c : cases) {
        Script hangs;
        hangs.writes = c.writes;
        const Finished run = runScripts({{ProbeKind::OpenGl, hangs}});
        EXPECT_EQ(run.ends.at(ProbeKind::OpenGl), ProbeEnd{ProbeEnd::How::NoAnswer}) << c.name;
        EXPECT_EQ(run.seen.at(ProbeKind::OpenGl).killedAt, c.killedAt) << c.name;
        EXPECT_TRUE(run.seen.at(ProbeKind::OpenGl).released) << c.name;
        std::string written;
        for (const auto& write : c.writes) written += write.second;
        EXPECT_EQ(run.output.at(ProbeKind::OpenGl), written) << c.name;
    }
}

TEST(ProbeScheduler, AWorkerThatEndedIsReadToItsLastByteAndNeverTakenForNoAnswer) {
    // How the system ended it passes through; what it wrote up to its end is all read, also
    // when the run only looks at its deadline (a system that can't wait on its workers) or
    // when it ends at the very instant its time runs out.
    struct Case {
        const char* name;
        Time endsAt;
        ProbeEnd end;
        bool wakesOnEvents;
    };
    const Case cases[] = {
        {"exits", 2s, {ProbeEnd::How::Exited, 0}, true},
        {"exit code", 2s, {ProbeEnd::How::Exited, 3}, true},
        {"signal", 2s, {ProbeEnd::How::Signal, 11}, true},
        {"exception", 2s, {ProbeEnd::How::Exception, 0xc0000005}, true},
        {"seen at the deadline only", 2s, {ProbeEnd::How::Exited, 0}, false},
        {"ends as its time runs out", 15s, {ProbeEnd::How::Exited, 0}, true},
    };
    for (const Case& c : cases) {
        Script worker;
        worker.writes = {{0s, Started}, {c.endsAt, Record}};
        worker.endsAt = c.endsAt;
        worker.end = c.end;
        const Finished run = runScripts({{ProbeKind::Vulkan, worker}}, c.wakesOnEvents);
        EXPECT_EQ(run.ends.at(ProbeKind::Vulkan), c.end) << c.name;
        EXPECT_EQ(run.output.at(ProbeKind::Vulkan), Started + Record) << c.name;
        EXPECT_FALSE(run.seen.at(ProbeKind::Vulkan).killedAt) << c.name;
        EXPECT_TRUE(run.seen.at(ProbeKind::Vulkan).released) << c.name;
        EXPECT_EQ(lastWholeMessage(run.output.at(ProbeKind::Vulkan)), "record") << c.name;
    }
}

TEST(ProbeScheduler, AWorkerThatWritesTooMuchIsEnded) {
    // The output stops before the write that would pass the cap; a worker that ends with too
    // much output unread is ended for the output all the same.
    const std::string big(MaxProbeOutput / 2, 'x');
    Script running;
    running.writes = {{0s, Started}, {1s, big}, {2s, big}};
    Script ended = running;
    ended.endsAt = 2s;
    for (const Script& script : {running, ended}) {
        const Finished run = runScripts({{ProbeKind::Inventory, script}});
        EXPECT_EQ(run.ends.at(ProbeKind::Inventory), ProbeEnd{ProbeEnd::How::TooMuchOutput});
        EXPECT_LE(run.output.at(ProbeKind::Inventory).size(), MaxProbeOutput);
        EXPECT_EQ(run.output.at(ProbeKind::Inventory).rfind(Started, 0), 0u);
        EXPECT_TRUE(run.seen.at(ProbeKind::Inventory).released);
    }
}

TEST(ProbeScheduler, WorkersRunAtOnceAndAreEachTimedOnTheirOwn) {
    // While the run waits for the inventory, the OpenGL worker's time runs and it is ended at
    // its own deadline; a worker that ended meanwhile is found ended, with its record.
    Script inventory;
    inventory.writes = {{0s, Started}, {14s, Record}};
    inventory.endsAt = 14s;
    Script openGl;
    openGl.writes = {{500ms, Started}};
    Script vulkan;
    vulkan.writes = {{0s, Started}, {1s, Record}};
    vulkan.endsAt = 1s;
    Script cannotStart;
    cannotStart.starts = false;
    const Finished run = runScripts({{ProbeKind::Inventory, inventory}, {ProbeKind::OpenGl, openGl}, {ProbeKind::Vulkan, vulkan}});
    EXPECT_EQ(run.ends.at(ProbeKind::Inventory), (ProbeEnd{ProbeEnd::How::Exited, 0}));
    EXPECT_EQ(run.ends.at(ProbeKind::OpenGl), ProbeEnd{ProbeEnd::How::NoAnswer});
    EXPECT_EQ(run.seen.at(ProbeKind::OpenGl).killedAt, 15500ms);
    EXPECT_EQ(run.ends.at(ProbeKind::Vulkan), (ProbeEnd{ProbeEnd::How::Exited, 0}));
    EXPECT_EQ(run.output.at(ProbeKind::Vulkan), Started + Record);
    // One that could not be started has none to end: a normal end without output, on which
    // the run collects in its own process.
    const Finished notStarted = runScripts({{ProbeKind::OpenGl, cannotStart}});
    EXPECT_EQ(notStarted.ends.at(ProbeKind::OpenGl), ProbeEnd{});
    EXPECT_EQ(notStarted.output.at(ProbeKind::OpenGl), "");
    EXPECT_FALSE(notStarted.seen.count(ProbeKind::OpenGl));
}

TEST(ProbeScheduler, AStopRequestEndsEveryWorker) {
    Script hangs;
    hangs.writes = {{0s, Started}};
    Script ends;
    ends.writes = {{0s, Started}, {1s, Record}};
    ends.endsAt = 1s;
    const Finished run = runScripts({{ProbeKind::Inventory, hangs}, {ProbeKind::OpenGl, hangs}, {ProbeKind::Vulkan, ends}},
                                    true, 3s);
    for (ProbeKind kind : {ProbeKind::Inventory, ProbeKind::OpenGl}) {
        EXPECT_EQ(run.ends.at(kind), ProbeEnd{ProbeEnd::How::Stopped});
        EXPECT_EQ(run.seen.at(kind).killedAt, 3s);
        EXPECT_EQ(run.output.at(kind), Started);
    }
    // Found ended before the request: its end stands.
    EXPECT_EQ(run.ends.at(ProbeKind::Vulkan), (ProbeEnd{ProbeEnd::How::Exited, 0}));
}

TEST(ProbeEnd, CauseAsTheReportStatesIt) {
    const std::pair<ProbeEnd, const wchar_t*> cases[] = {
        {{ProbeEnd::How::Normal}, L""},
        {{ProbeEnd::How::Exited, 0}, L"exit code 0"},
        {{ProbeEnd::How::Signal, 11}, L"signal 11"},
        {{ProbeEnd::How::Exception, 0xc0000005}, L"exception 0xc0000005"},
        {{ProbeEnd::How::NoAnswer}, L"no answer within 15 seconds"},
        {{ProbeEnd::How::TooMuchOutput}, L"too much output"},
        {{ProbeEnd::How::Stopped}, L"run stopped"},
        {{ProbeEnd::How::NotRun}, L"not run"},
    };
    for (const auto& [end, cause] : cases) {
        EXPECT_EQ(end.cause(), cause);
        EXPECT_EQ(end.abnormal(), end.how != ProbeEnd::How::Normal);
    }
}

}  // namespace
