/*
 * Checks how focus travels between boxes. A ray leaves the side of the current box that faces the
 * wanted direction, candidate boxes are scored against it, and the lowest score that is not
 * negative wins. CloudFocusMap searches a flat list this way; FocusGroup looks first inside the
 * sub-map that holds the current entry and then over the others. MoveFocus builds on that search:
 * when it finds nothing, the map's owner is offered the border, and the result is false once an
 * owner has handled it. Owners write to a shared event list, so the tests can check who was asked
 * and in which order.
 */
#include "Engine/Input/FocusMap.h"
#include "TestSupport/FocusKit.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

using tm::CloudFocusMap;
using tm::FocusDirection;
using tm::FocusGroup;
using tm::Focusable;
using tm::shared_ptr;
using Box = tm::TBox3D<float>;
using Vec = tm::TVec3<float>;

// Entries go in as listed. The order matters, because it gives first, last, next and previous and
// settles ties in the searches.
shared_ptr<CloudFocusMap> Cloud(std::initializer_list<shared_ptr<TestFocusable>> entries) {
    auto map = tm::make_shared<CloudFocusMap>();
    for (const auto& entry : entries) map->Add(entry);
    return map;
}

// The map refers to its owner only weakly, so the test has to hold the owner for as long as it
// should be asked.
void Own(const shared_ptr<tm::IFocusMap>& map, const shared_ptr<TestComponent>& owner) {
    map->SetOwner(tm::weak_ptr<tm::IFocusMapOwner>(owner.get()));
}

// ---- Directions ----

TEST(FocusDirectionTest, NamesAndParsing) {
    EXPECT_EQ(tm::FocusDirectionName(tm::FocusLeft), "left");
    EXPECT_EQ(tm::FocusDirectionName(tm::FocusRight), "right");
    EXPECT_EQ(tm::FocusDirectionName(tm::FocusUp), "up");
    EXPECT_EQ(tm::FocusDirectionName(tm::FocusDown), "down");
    for (int value : {4, 5, 7, -1}) EXPECT_EQ(tm::FocusDirectionName(FocusDirection(value)), "Unknown") << value;

    // Parsing is exact: case counts and blanks are not trimmed. Any text that does not match gives
    // left, so a caller cannot tell a misspelt direction from a real "left".
    const struct {
        const char* text;
        FocusDirection expected;
    } rows[] = {{"left", tm::FocusLeft}, {"right", tm::FocusRight}, {"up", tm::FocusUp},   {"down", tm::FocusDown},
                {"Up", tm::FocusLeft},   {"", tm::FocusLeft},       {"down ", tm::FocusLeft}, {"next", tm::FocusLeft}};
    for (const auto& row : rows) EXPECT_EQ(tm::ParseFocusDirection(row.text), row.expected) << row.text;
}

// ---- Ray and score ----

TEST(FocusRayTest, OriginIsTheMiddleOfTheFacingSide) {
    // The sides differ in length on each axis and z does not start at 0, so a mixed-up axis would
    // show. The middles are x 5, y 10 and z (2 + 4) / 2 = 3. Up is negative y.
    const Box box({0, 0, 2}, {10, 20, 4});
    const struct {
        FocusDirection direction;
        Vec origin;
        Vec direction3;
    } rows[] = {{tm::FocusLeft, {0, 10, 3}, {-1, 0, 0}},
                {tm::FocusRight, {10, 10, 3}, {1, 0, 0}},
                {tm::FocusUp, {5, 0, 3}, {0, -1, 0}},
                {tm::FocusDown, {5, 20, 3}, {0, 1, 0}}};
    for (const auto& row : rows) {
        const tm::FocusRay ray(box, row.direction);
        EXPECT_EQ(ray.origin, row.origin) << row.direction;
        EXPECT_EQ(ray.direction, row.direction3) << row.direction;
    }
}

TEST(FocusRayTest, ScoreIsDistanceSquaredOverCosine) {
    // Two points of the candidate count: the distance runs to the nearest point of its box, the
    // cosine to its centre. For the second row the nearest point is (20, 20), giving 100 + 225,
    // and the centre is (15, 20) away, giving 15 / 25 = 0.6. A centre on the origin has no
    // direction, so it scores 0 without a division. A result of -1 means rejected, not best.
    const tm::FocusRay right(Box({0, 0, 0}, {10, 10, 0}), tm::FocusRight);  // origin (10, 5, 0)
    const struct {
        const char* what;
        Box candidate;
        float expected;
    } rows[] = {
        {"straight ahead", {{20, 0, 0}, {30, 10, 0}}, 100.0f},
        {"ahead and below, cos 0.6", {{20, 20, 0}, {30, 30, 0}}, (100.0f + 225.0f) / 0.6f},
        {"box holds the origin", {{5, 0, 0}, {30, 10, 0}}, 0.0f},
        {"centre 0.005 from the origin", {{5.005f, 0, 0}, {15.005f, 10, 0}}, 0.0f},
        {"centre on the origin", {{9, 4, 0}, {11, 6, 0}}, 0.0f},
        {"behind", {{-20, 0, 0}, {-10, 10, 0}}, -1.0f},
        {"below, slightly behind", {{0, 20, 0}, {10, 30, 0}}, -1.0f},
        {"cos 0.00999 is rejected", {{10.05f, 10, 0}, {10.15f, 20, 0}}, -1.0f},
    };
    for (const auto& row : rows) EXPECT_FLOAT_EQ(right.Score(row.candidate), row.expected) << row.what;

    // cos 0.02 is accepted.
    const Box slightlyAhead({10.15f, 10, 0}, {10.25f, 20, 0});  // centre (10.2, 15): V = (0.2, 10)
    // The nearest point is (10.15, 10), so the squared distance is 0.0225 + 25. Dividing by a
    // cosine of about 0.02 gives a score near 1251: nearly sideways boxes are allowed but lose to
    // ones ahead.
    const float cosine = 0.2f / std::sqrt(0.04f + 100.0f);
    EXPECT_NEAR(right.Score(slightlyAhead), (0.15f * 0.15f + 25.0f) / cosine, 0.01f);

    const tm::FocusRay next(Box({0, 0, 0}, {10, 10, 0}), tm::FocusNext);
    EXPECT_EQ(next.Score(Box({10, 4, 0}, {10, 6, 0})), -1.0f);  // no spatial direction
}

// ---- CloudFocusMap ----

class CloudFocusMapTest : public ::testing::Test {
protected:
    // a, c focusable; b, d not.
    shared_ptr<TestFocusable> a = MakeFocusable("a", 0, 0);
    // The boxes are 10 wide and start 20 apart. An entry that cannot take the focus sits between a
    // and c, so a search that forgot the check would stop at b.
    shared_ptr<TestFocusable> b = MakeFocusable("b", 20, 0, nullptr, false);
    shared_ptr<TestFocusable> c = MakeFocusable("c", 40, 0);
    shared_ptr<TestFocusable> d = MakeFocusable("d", 60, 0, nullptr, false);
    // Lies below the row and is not in the map; it stands for a current focusable the map does not
    // know.
    shared_ptr<TestFocusable> outside = MakeFocusable("outside", 0, 100);
    shared_ptr<CloudFocusMap> map = Cloud({a, b, c, d});
};

TEST_F(CloudFocusMapTest, OrderSkipsUnfocusableEntries) {
    EXPECT_EQ(map->GetFirst(), a);
    EXPECT_EQ(map->GetLast(), c);
    EXPECT_EQ(map->GetNext(a), c);
    EXPECT_EQ(map->GetNext(c), nullptr);  // no wrap
    // An entry that cannot take the focus can still be the starting point, as its place in the
    // list is known.
    EXPECT_EQ(map->GetNext(b), c);
    EXPECT_EQ(map->GetNext(outside), nullptr);
    EXPECT_EQ(map->GetPrevious(c), a);
    EXPECT_EQ(map->GetPrevious(a), nullptr);
    EXPECT_EQ(map->GetPrevious(outside), c);  // absent: the last focusable entry

    // A map that has entries but none that can take the focus answers like an empty one.
    auto none = Cloud({b, d});
    EXPECT_EQ(none->GetFirst(), nullptr);
    EXPECT_EQ(none->GetLast(), nullptr);
}

TEST_F(CloudFocusMapTest, IndexesCountEveryEntry) {
    // Unlike the ordered walk, indexes include entries that cannot take the focus, so an index is
    // a place in the list and not a promise that the entry is focusable.
    EXPECT_EQ(map->GetCount(), 4);
    EXPECT_EQ(map->GetByIndex(1), b);
    EXPECT_EQ(map->GetByIndex(3), d);
    EXPECT_EQ(map->GetByIndex(4), nullptr);
    // The largest unsigned value is what -1 becomes when converted; it has to fail the range check
    // like 4 does.
    EXPECT_EQ(map->GetByIndex(0xFFFFFFFFu), nullptr);

    int32_t index = 77;
    // The return value is the depth at which the entry was found, 0 for this map itself and -1 for
    // absent; the position comes back through the second argument.
    EXPECT_EQ(map->GetIndex(d, index), 0);
    EXPECT_EQ(index, 3);
    index = 77;
    EXPECT_EQ(map->GetIndex(outside, index), -1);
    EXPECT_EQ(index, 77);  // left alone
    EXPECT_EQ(map->FindFocusable(b), 0);
    EXPECT_EQ(map->FindFocusable(outside), -1);

    // Entries that are maps are not searched.
    auto outer = tm::make_shared<CloudFocusMap>();
    outer->Add(map);
    EXPECT_EQ(outer->FindFocusable(a), -1);
    EXPECT_EQ(outer->FindFocusable(map), 0);
}

TEST_F(CloudFocusMapTest, ContainerFace) {
    map->Add(nullptr);
    EXPECT_EQ(map->GetSize(), 4);
    // The list is now a, b, c, d, a. Duplicates are allowed and Remove takes out one entry, the
    // earliest, which leaves b, c, d, a.
    map->Add(a);  // a twice: the first one goes
    map->Remove(a);
    EXPECT_EQ(map->GetSize(), 4);
    EXPECT_EQ(map->GetByIndex(0), b);
    EXPECT_EQ(map->GetByIndex(3), a);
    EXPECT_EQ(map->GetParent(), nullptr);
    map->Remove(outside);
    EXPECT_EQ(map->GetSize(), 4);
    // Read after the removal, when the map holds a just once, so clearing must release exactly one
    // reference.
    const int before = a->GetRefCount();
    map->Clear();
    EXPECT_EQ(map->GetSize(), 0);
    EXPECT_EQ(a->GetRefCount(), before - 1);
}

TEST_F(CloudFocusMapTest, BoxIsTheUnionOfFocusableEntries) {
    // The union of a (x 0 to 10) and c (x 40 to 50). The entry d reaches x 70 but does not count,
    // as it cannot take the focus.
    EXPECT_EQ(map->GetBox(), Box({0, 0, 0}, {50, 10, 0}));
    EXPECT_EQ(map->GetCenter(), Vec(25, 5, 0));
    EXPECT_TRUE(map->IsFocusable());

    EXPECT_EQ(CloudFocusMap().GetBox(), Box());  // no entries: the zero box
    EXPECT_EQ(CloudFocusMap().GetCenter(), Vec());
    auto none = Cloud({b, d});
    // Here the union starts from an inverted box that no entry ever widens, so min lies above max.
    // The centre still comes to 0, since 10000 and -10000 cancel. A map without entries returns
    // the zero box instead, so the two cases differ.
    EXPECT_EQ(none->GetBox(), Box({10000, 10000, 10000}, {-10000, -10000, -10000}));
    EXPECT_EQ(none->GetCenter(), Vec(0, 0, 0));
}

TEST_F(CloudFocusMapTest, NearestPrefersAHoldingBoxThenDistanceThenOrder) {
    auto wide = MakeFocusable("wide", 0, 0, nullptr, true, 100, 10);
    auto early = MakeFocusable("early", 0, 0);  // also holds (5, 5): added later than wide
    auto holding = Cloud({wide, early});
    // Both boxes hold the point, so there is no distance to compare and the entry added first
    // wins.
    EXPECT_EQ(holding->GetNearest({5, 5, 0}), wide);
    EXPECT_EQ(holding->GetNearest({100, 10, 0}), wide);  // bounds inclusive

    EXPECT_EQ(map->GetNearest({38, 5, 0}), c);   // c at distance 2, a at 28
    EXPECT_EQ(map->GetNearest({25, 5, 0}), a);   // a and c both 15 away: the earlier
    // The point is 11 from a and 19 from c, so a wins once b is passed over.
    EXPECT_EQ(map->GetNearest({21, 5, 0}), a);   // b holds it but is not focusable
    EXPECT_EQ(Cloud({b, d})->GetNearest({21, 5, 0}), nullptr);
}

TEST_F(CloudFocusMapTest, NeighbourTiesGoToTheFirstAdded) {
    // Both boxes have a nearest point 10 across and 5 up or down from the origin (10, 5), so each
    // scores 125 / 0.832, about 150. Swapping the order of adding must then swap the winner.
    auto upper = MakeFocusable("upper", 20, -10);  // from a: V = (15, -10)
    auto lower = MakeFocusable("lower", 20, 10);   // V = (15, 10): the same score
    EXPECT_EQ(Cloud({a, upper, lower})->GetNeighbour(a, tm::FocusRight), upper);
    EXPECT_EQ(Cloud({a, lower, upper})->GetNeighbour(a, tm::FocusRight), lower);
}

TEST_F(CloudFocusMapTest, NeighbourSearch) {
    EXPECT_EQ(map->GetNeighbour(a, tm::FocusRight), c);   // b lies nearer but is not focusable
    EXPECT_EQ(map->GetNeighbour(c, tm::FocusLeft), a);
    EXPECT_EQ(map->GetNeighbour(a, tm::FocusLeft), nullptr);
    EXPECT_EQ(map->GetNeighbour(a, tm::FocusNext), c);
    EXPECT_EQ(map->GetNeighbour(c, tm::FocusPrevious), a);
    EXPECT_EQ(map->GetNeighbour(nullptr, tm::FocusRight), nullptr);
    EXPECT_EQ(map->GetNeighbour(a, FocusDirection(9)), nullptr);
    // The ray starts at (5, 100) and goes up. Entry a is straight ahead at distance 90 and scores
    // 8100; c is farther and off the axis, so it scores more.
    EXPECT_EQ(map->GetNeighbour(outside, tm::FocusUp), a);  // current need not be an entry
}

TEST_F(CloudFocusMapTest, MoveBehindReachesTheOwnersBorder) {
    EventList events;
    auto behind = MakeFocusable("behind", -30, 0);
    auto cloud = Cloud({a, behind});
    shared_ptr<Focusable> out;
    // True means that no owner took over the move, not that a neighbour was found: here out stays
    // null. Callers have to look at both.
    EXPECT_TRUE(cloud->MoveFocus(a, out, tm::FocusRight));  // no owner
    EXPECT_EQ(out, nullptr);

    auto owner = MakeOwner("owner", &events);
    Own(cloud, owner);
    // The owner answers 0, not handled, so the move still returns true. With the answer 1 below it
    // returns false. In the log the trailing 1 is the direction, right.
    EXPECT_TRUE(cloud->MoveFocus(a, out, tm::FocusRight));
    owner->borderAnswer = 1;
    EXPECT_FALSE(cloud->MoveFocus(a, out, tm::FocusRight));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(events, (EventList{"owner:Border a 1", "owner:Border a 1"}));

    events.clear();
    // A neighbour exists on this side, so the owner is not asked although it would answer 1; the
    // event list stays empty.
    EXPECT_TRUE(cloud->MoveFocus(a, out, tm::FocusLeft));
    EXPECT_EQ(out, behind);
    out = a;
    EXPECT_TRUE(cloud->MoveFocus(nullptr, out, tm::FocusLeft));  // out left alone
    EXPECT_EQ(out, a);
    EXPECT_TRUE(events.empty());

    // Drops the last strong reference. The border answer was 1, so a map that still reached this
    // owner would return false.
    owner.reset();  // a dead owner is no owner
    EXPECT_TRUE(cloud->MoveFocus(a, out, tm::FocusRight));
}

// ---- FocusGroup ----

class FocusGroupTest : public ::testing::Test {
protected:
    // The empty sub-map sits between the two filled ones on purpose: it separates searches that
    // stop at the next sub-map from those that pass over it.
    void SetUp() override {
        group->Add(first);
        group->Add(empty);
        group->Add(last);
    }

    shared_ptr<TestFocusable> a = MakeFocusable("a", 0, 0);
    shared_ptr<TestFocusable> b = MakeFocusable("b", 20, 0);
    shared_ptr<TestFocusable> c = MakeFocusable("c", 40, 0);
    // The initialisers use a, b and c, so these maps must stay declared after them.
    shared_ptr<CloudFocusMap> first = Cloud({a, b});
    shared_ptr<CloudFocusMap> empty = Cloud({});
    shared_ptr<CloudFocusMap> last = Cloud({c});
    shared_ptr<FocusGroup> group = tm::make_shared<FocusGroup>();
};

TEST_F(FocusGroupTest, OrderAcrossSubMaps) {
    EXPECT_EQ(group->GetFirst(), a);
    EXPECT_EQ(group->GetLast(), c);
    EXPECT_EQ(group->GetNext(a), b);
    EXPECT_EQ(group->GetNext(b), nullptr);  // only the next sub-map's first, and it is empty
    EXPECT_EQ(group->GetPrevious(c), nullptr);
    EXPECT_EQ(group->GetNeighbour(b, tm::FocusNext), c);  // next passes over empty sub-maps
    EXPECT_EQ(group->GetNeighbour(c, tm::FocusPrevious), b);
    EXPECT_EQ(group->GetNext(c), nullptr);
    EXPECT_EQ(group->GetNext(MakeFocusable("x", 0, 0)), nullptr);

    group->Add(Cloud({}));
    EXPECT_EQ(group->GetLast(), nullptr);  // the last sub-map's alone
    EXPECT_EQ(FocusGroup().GetFirst(), nullptr);
    EXPECT_EQ(FocusGroup().GetLast(), nullptr);
}

TEST_F(FocusGroupTest, DepthsAndFlatIndexes) {
    // Flat indexes run through the sub-maps in order: a is 0, b is 1 and c is 2. The empty sub-map
    // takes up no number.
    EXPECT_EQ(group->GetCount(), 3);
    EXPECT_EQ(group->GetByIndex(1), b);
    EXPECT_EQ(group->GetByIndex(2), c);
    EXPECT_EQ(group->GetByIndex(3), nullptr);

    auto outer = tm::make_shared<FocusGroup>();
    auto x = MakeFocusable("x", 0, 0);
    outer->Add(Cloud({x}));
    outer->Add(group);
    const struct {
        const char* what;
        shared_ptr<Focusable> focusable;
        int32_t depth;
        int32_t index;
    } rows[] = {{"a sub-map itself", group, 0, 1},
                {"an entry of the first sub-map", x, 1, 0},
                {"an entry one group down", c, 2, 3},
                {"absent", MakeFocusable("y", 0, 0), -1, -7}};
    for (const auto& row : rows) {
        int32_t index = -7;
        EXPECT_EQ(outer->GetIndex(row.focusable, index), row.depth) << row.what;
        EXPECT_EQ(index, row.index) << row.what;
        EXPECT_EQ(outer->FindFocusable(row.focusable), row.depth) << row.what;
    }
    EXPECT_EQ(outer->GetByIndex(3), c);
}

TEST_F(FocusGroupTest, BoxNearestAndLinks) {
    EXPECT_EQ(group->GetBox(), Box({0, 0, 0}, {50, 10, 0}));
    // The entry covers 20 to 30 on both axes, but the union reaches back to 0. In the group above
    // the same effect is hidden, because a already starts at the origin.
    FocusGroup offside;  // an empty sub-map adds its zero box
    offside.Add(Cloud({MakeFocusable("offside", 20, 20)}));
    offside.Add(Cloud({}));
    EXPECT_EQ(offside.GetBox(), Box({0, 0, 0}, {30, 30, 0}));
    group->Remove(empty);
    EXPECT_EQ(empty->GetParent(), group);  // left as it was
    auto far = Cloud({MakeFocusable("far", 100, 100)});
    group->Add(far);
    EXPECT_EQ(far->GetParent(), group);
    EXPECT_EQ(group->GetBox(), Box({0, 0, 0}, {110, 110, 0}));
    EXPECT_EQ(FocusGroup().GetBox(), Box());

    // The point lies 20 below c and about 24 from b, so the search compares distances across
    // sub-maps and does not stop at the first that has an answer.
    EXPECT_EQ(group->GetNearest({43, 30, 0}), c);
    EXPECT_EQ(group->GetNearest({35, 5, 0}), b);  // b (first sub-map) and c tie
    // Null is ignored: the three sub-maps are first, last and far.
    group->Add(nullptr);
    EXPECT_EQ(group->GetSubMaps().size(), 3u);

    // The list becomes first, last, far, first. Removing the earliest moves the remaining one to
    // index 2.
    group->Add(first);  // twice: Remove takes the first
    group->Remove(first);
    ASSERT_EQ(group->GetSubMaps().size(), 3u);
    EXPECT_EQ(group->GetSubMaps()[2], first);
}

TEST_F(FocusGroupTest, SpatialSearchScoresTheOtherSubMaps) {
    auto nearer = MakeFocusable("nearer", 70, 0);
    auto farther = MakeFocusable("farther", 90, 0);
    auto tied = MakeFocusable("tied", 70, 0);
    // The farther entry is added before the nearer one, so the order alone cannot give the right
    // answer.
    group->Add(Cloud({farther}));
    group->Add(Cloud({nearer}));
    group->Add(Cloud({tied}));
    EXPECT_EQ(group->GetNeighbour(a, tm::FocusRight), b);        // inside the containing sub-map first
    EXPECT_EQ(group->GetNeighbour(b, tm::FocusRight), c);
    // From (50, 5) the nearer entry is 20 away and scores 400, the farther one 40 away and scores
    // 1600. The tied entry also scores 400 but comes later.
    EXPECT_EQ(group->GetNeighbour(c, tm::FocusRight), nearer);   // lowest score, earlier on ties
    EXPECT_EQ(group->GetNeighbour(c, tm::FocusDown), nullptr);
    EXPECT_EQ(group->GetNeighbour(nullptr, tm::FocusRight), nullptr);
}

TEST_F(FocusGroupTest, MoveAsksTheContainingSubMapFirst) {
    EventList events;
    auto sub = MakeOwner("sub", &events);
    auto top = MakeOwner("top", &events);
    // The sub-map and the group get different owners, so the log shows at which level a border was
    // offered. The sub-map called first has none.
    Own(last, sub);
    Own(group, top);
    shared_ptr<Focusable> out;

    sub->borderAnswer = 1;  // handled below: the group stops at once
    EXPECT_FALSE(group->MoveFocus(c, out, tm::FocusRight));
    EXPECT_EQ(events, EventList{"sub:Border c 1"});

    events.clear();
    sub->borderAnswer = 0;  // not handled: the group searches, then offers its own border
    // The sub-map's owner is asked, declines, and the group finds nothing to the right either, so
    // the group's owner is asked next. As it declines too, the result is true with a null out.
    EXPECT_TRUE(group->MoveFocus(c, out, tm::FocusRight));
    EXPECT_EQ(out, nullptr);
    top->borderAnswer = 1;
    EXPECT_FALSE(group->MoveFocus(c, out, tm::FocusRight));
    EXPECT_EQ(events, (EventList{"sub:Border c 1", "top:Border c 1", "sub:Border c 1", "top:Border c 1"}));

    events.clear();
    // Nothing lies left of c inside its own sub-map, so that owner is asked about direction 0
    // before the group finds b in another sub-map.
    EXPECT_TRUE(group->MoveFocus(c, out, tm::FocusLeft));  // the sub-map's owner is offered the border first
    EXPECT_EQ(out, b);
    // This move logs nothing, since the sub-map holding b has no owner and the group finds c
    // before reaching its own border.
    EXPECT_TRUE(group->MoveFocus(b, out, tm::FocusNext));
    EXPECT_EQ(out, c);
    EXPECT_EQ(events, EventList{"sub:Border c 0"});

    events.clear();

    out = nullptr;
    // With no containing sub-map the group goes straight to its own search and border. Its owner
    // still answers 1 from above, so the result is false.
    EXPECT_FALSE(group->MoveFocus(MakeFocusable("stranger", 0, 50), out, tm::FocusDown));  // no sub-map holds it
    EXPECT_EQ(events, EventList{"top:Border stranger 3"});
    // With no current focusable the result is true even though the group's owner would answer 1,
    // so the border answer does not decide it.
    EXPECT_TRUE(group->MoveFocus(nullptr, out, tm::FocusDown));
}

}  // namespace
}  // namespace mirel
