/*
 * Tests an intrusive list in which head and nodes share one base: LinkTo puts a node at the tail,
 * its destructor takes it out, and ForEach walks in list order. Values flattens a list into its
 * ints, so one comparison checks both membership and order.
 */
#include "Graphics/LinkedObject.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace mirel::tm {
namespace {

struct Node final : LinkedObject<Node> {
    explicit Node(int v) : value(v) {}
    int value;
};

std::vector<int> Values(LinkedObject<Node>& head) {
    std::vector<int> values;
    head.ForEach([&](Node& n) { values.push_back(n.value); });
    return values;
}

TEST(LinkedObject, AppendsAtTheTailAndUnlinksWhenDestroyed) {
    LinkedObject<Node> head;
    EXPECT_FALSE(head.IsLinked());
    EXPECT_TRUE(Values(head).empty());

    Node a(1), c(3);
    auto b = std::make_unique<Node>(2);
    a.LinkTo(head);
    b->LinkTo(head);
    c.LinkTo(head);
    EXPECT_EQ(Values(head), (std::vector<int>{1, 2, 3}));

    // Destroying the middle node has to join its neighbours, or the walk from 1 would run into
    // freed memory.
    b.reset();
    EXPECT_EQ(Values(head), (std::vector<int>{1, 3}));

    // A linked node moves; linking a head to itself does nothing.
    a.LinkTo(head);
    head.LinkTo(head);
    EXPECT_EQ(Values(head), (std::vector<int>{3, 1}));
    LinkedObject<Node> other;
    a.LinkTo(other);
    EXPECT_EQ(Values(head), (std::vector<int>{3}));
    EXPECT_EQ(Values(other), (std::vector<int>{1}));
}

TEST(LinkedObject, ACopyStartsUnlinked) {
    LinkedObject<Node> head;
    Node a(1);
    a.LinkTo(head);
    Node copy(a);
    EXPECT_FALSE(copy.IsLinked());
    Node assigned(5);
    assigned = a;
    EXPECT_FALSE(assigned.IsLinked());
    EXPECT_EQ(Values(head), (std::vector<int>{1}));
}

TEST(LinkedObject, NodesOutliveTheirHead) {
    Node a(1), b(2);
    {
        LinkedObject<Node> head;
        a.LinkTo(head);
        b.LinkTo(head);
    }
    EXPECT_TRUE(a.IsLinked());  // to each other
    LinkedObject<Node> head;
    // Moving b takes it out of the ring it still formed with a, which leaves a alone and so
    // unlinked.
    b.LinkTo(head);
    EXPECT_FALSE(a.IsLinked());
    EXPECT_EQ(Values(head), (std::vector<int>{2}));
}

TEST(LinkedObject, ForEachMayDestroyTheNodeItIsGiven) {
    LinkedObject<Node> head;
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(std::make_unique<Node>(i));
        nodes.back()->LinkTo(head);
    }
    // The callback frees the node it was handed, so ForEach must have the following node in hand
    // before the call.
    head.ForEach([&](Node& n) { nodes[size_t(n.value)].reset(); });
    EXPECT_FALSE(head.IsLinked());
}

}  // namespace
}  // namespace mirel::tm
