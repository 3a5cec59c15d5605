// PipeWire's profile of its graph as pw-profiler logs it: which cycles were the server's own
// thread late, which the program's node alone. Rows as a real profile had them around a stall of
// the server's thread (the program's node is 38, the recorder's 42).
#include "tests/window/graph_profile.hpp"

#include "testing/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* NODES = "Attaching to Profiler id:24\nlogging driver 28\nlogging follower 38 (\"facetalk\")\n"
                              "logging follower 42 (\"monitor recording\")\n";
const std::string NO_NODE = " \t \t \t \t \t \t \t \t";

struct CycleCase {
    const char* what;
    std::string row;
    bool server_late;
    bool program_late;
};

const std::vector<CycleCase> CYCLES = {
    {"the program alone, on time", "5345\t138\t0\t5333\t38\t3\t36\t111\t33\t75\t3\t0\t" + NO_NODE, false, false},
    {"both on time", "5326\t164\t0\t5333\t38\t2\t33\t124\t31\t91\t3\t0\t42\t0\t15\t28\t0\t13\t3\t0\t", false, false},
    {"the server's thread stalled: neither node woken",
     "7466\t7466\t0\t5333\t38\t11598\t11598\t98\t0\t0\t1\t0\t42\t11595\t11594\t28\t0\t0\t1\t0\t", true, false},
    {"the server's own node unfinished", "7466\t7466\t0\t5333\t38\t4\t35\t0\t31\t0\t2\t0\t42\t1\t0\t0\t0\t0\t1\t0\t",
     true, false},
    {"the server's timer catching up: no client can finish in 52 us",
     "52\t123\t0\t5333\t38\t1\t115\t106\t114\t0\t2\t0\t42\t0\t6\t23\t0\t17\t3\t0\t", true, false},
    {"the program's node alone late", "5333\t5400\t0\t5333\t38\t2\t2400\t0\t2398\t0\t2\t0\t42\t0\t13\t25\t0\t12\t3\t0\t",
     false, true},
    {"the recorder alone, on time", "5333\t40\t0\t5333\t" + NO_NODE + "42\t0\t13\t25\t0\t12\t3\t0\t", false, false},
};

class GraphProfileTest : public testing::Test {
protected:
    GraphProfile profile(const std::string& program_node) {
        std::ofstream(directory_.path() / "nodes.txt") << NODES;
        std::ofstream log(directory_.path() / "profiler.log");
        for (const CycleCase& cycle : CYCLES) log << cycle.row << "\n";
        log.close();
        return GraphProfile(directory_.path() / "profiler.log", directory_.path() / "nodes.txt", program_node);
    }

    TemporaryDirectory directory_;
};

TEST_F(GraphProfileTest, TellsTheServersLateCyclesFromTheProgramsOwn) {
    const GraphProfile read = profile("facetalk");
    ASSERT_EQ(read.cycles().size(), CYCLES.size());
    for (size_t i = 0; i < CYCLES.size(); ++i) {
        EXPECT_EQ(read.cycles()[i].server_late, CYCLES[i].server_late) << CYCLES[i].what;
        EXPECT_EQ(read.cycles()[i].program_late, CYCLES[i].program_late) << CYCLES[i].what;
        // On the graph's count of samples, whatever the cycles' lateness.
        EXPECT_NEAR(read.cycles()[i].start_seconds, 0.005333 * static_cast<double>(i), 1e-9) << CYCLES[i].what;
    }
}

TEST_F(GraphProfileTest, PlacesTheRecordersStartAndTheServersLateCycles) {
    const GraphProfile read = profile("facetalk");
    ASSERT_TRUE(read.first_other_node_seconds());
    EXPECT_NEAR(*read.first_other_node_seconds(), 0.005333, 1e-9);
    ASSERT_TRUE(read.server_late_between(0.0, 1.0));
    EXPECT_NEAR(*read.server_late_between(0.0, 1.0), 2 * 0.005333, 1e-9);
    EXPECT_NEAR(*read.server_late_between(0.012, 1.0), 3 * 0.005333, 1e-9);
    EXPECT_FALSE(read.server_late_between(0.0, 0.010));
    EXPECT_FALSE(read.server_late_between(0.022, 1.0));
}

TEST_F(GraphProfileTest, WithoutTheProgramsNodeNothingIsTheServers) {
    // Its unfinished cycles would otherwise count as the server's, and a test would judge fewer
    // utterances than it should.
    const GraphProfile read = profile("another program");
    EXPECT_TRUE(read.cycles().empty());
    EXPECT_FALSE(read.first_other_node_seconds());
    EXPECT_FALSE(read.server_late_between(0.0, 1.0));
}

}  // namespace
