// List item transitions: the busy count a list animation holds, the move
// data source with its records, and the global-position reader.

#include "DataProvider/CalculatorService.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Resolution.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <iterator>

namespace mirel::tm {
namespace {

// Builds small scene trees by hand, writing world matrices and global boxes directly, and checks
// what the transition code reads from them. The move tests use a tile with one item whose child is
// named LocalTransform, because RecordItem looks for a position along that path; one of them
// changes the tree between recording and animating to get a known delta. The effect test instead
// sets an AnimaControl's time itself and follows the application's busy count as effects are made
// and released. Each test makes its own objects, so they can run in any order.
shared_ptr<Group> Named(const char* name) {
    shared_ptr<Group> group = Group::Create();
    group->m_Name = name;
    return group;
}

// A transform "LocalTransform" whose world matrix sits at (x, y, z).
shared_ptr<Transform> LocalTransformAt(float x, float y, float z) {
    shared_ptr<Transform> transform(new Transform);
    transform->m_Name = "LocalTransform";
    transform->m_World[12] = x;
    transform->m_World[13] = y;
    transform->m_World[14] = z;
    return transform;
}

// A tile holding one item element, which holds `inner`.
shared_ptr<Group> Tile(const shared_ptr<BaseSGElement>& inner) {
    shared_ptr<Group> tile = Named("Tile");
    shared_ptr<Group> item = Named("item");
    // A null inner leaves the item without children, which gives the case of an item that has no
    // transform to read.
    if (inner) item->AddChild(inner);
    tile->AddChild(item);
    return tile;
}

// The call's parentheses keep the three numbers one macro argument; a bare braced list inside
// EXPECT_EQ would be split at its commas.
TVec3<float> Vec(float x, float y, float z) { return {x, y, z}; }

TEST(ListCtrlTransitionEffect, HoldsTheApplicationBusyUntilReleasedWhetherItRanOrNot) {
    VirtualTime time;
    Resolution resolution;
    resolution.LogicalSize = {1280, 720};
    shared_ptr<RecordingRenderer> renderer(new RecordingRenderer);
    // The effects are never handed the application, so it has to exist before they are made for
    // their holds to be counted.
    shared_ptr<DefaultApplication> app(new DefaultApplication(renderer, 640, 360, time.timers, resolution));

    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->TimeEnd = 1.0f;
    shared_ptr<ListCtrlTransitionEffect> ran = make_shared<ListCtrlTransitionEffect>(control, 1);
    // This control's time is never advanced. The count of 2 below shows that an effect takes its
    // hold when it is made, not when it runs.
    shared_ptr<ListCtrlTransitionEffect> idle = make_shared<ListCtrlTransitionEffect>(AnimaControl::Create(), 0);
    EXPECT_EQ(app->GetBusyCount(), 2);
    EXPECT_EQ(ran->m_Forward, 1);

    EXPECT_FALSE(ran->IsFinished());
    control->Time = 1.0f;
    EXPECT_TRUE(ran->IsFinished());
    ran.reset();
    EXPECT_EQ(app->GetBusyCount(), 1);
    EXPECT_EQ(control->GetRefCount(), 1);  // the control went with the effect
    idle.reset();                           // never ran
    EXPECT_EQ(app->GetBusyCount(), 0);

    // Made while no application ran: a later application never counted it.
    app.reset();
    shared_ptr<ListCtrlTransitionEffect> orphan = make_shared<ListCtrlTransitionEffect>(nullptr, 0);
    // With no control to wait for, an effect reads as finished, so the null control must not be
    // dereferenced.
    EXPECT_TRUE(orphan->IsFinished());
    app = shared_ptr<DefaultApplication>(new DefaultApplication(renderer, 640, 360, time.timers, resolution));
    // The release happens while another application runs. If it lowered the count without having
    // raised it, the result would be -1 instead of 0.
    orphan.reset();
    EXPECT_EQ(app->GetBusyCount(), 0);
}

TEST(ListItemsMoveDS, AnswersDirectionAndDeltaOnly) {
    ListItemsMoveDS move;
    move.Direction = -3.0f;
    move.Delta = Vec(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(move.GetReal("Direction"), -3.0f);
    TVec3<float> delta;
    ASSERT_TRUE(move.GetVec3("Delta", delta));
    EXPECT_EQ(delta, Vec(1.0f, 2.0f, 3.0f));
    float real = 0.0f;
    int32_t whole = 0;
    // A lookup must match both the exact name and the type: Delta is no real, the lower-case name
    // is unknown, and Direction is neither an integer nor a vector. The two-argument form reports
    // a miss through its result.
    EXPECT_FALSE(move.GetReal("Delta", real));
    EXPECT_FALSE(move.GetReal("direction", real));
    EXPECT_FALSE(move.GetInt("Direction", whole));
    EXPECT_FALSE(move.GetVec3("Direction", delta));
}

TEST(ListItemsMoveDS, RecordsOneChildTilesWithTheirLocalTransformsPosition) {
    ListItemsMoveDS move;
    const shared_ptr<Group> placed = Tile(LocalTransformAt(5.0f, 6.0f, 7.0f));
    // The transform sits at (1, 1, 1) so that the zero position expected for this tile proves it
    // was not read.
    shared_ptr<Group> twoChildren = Tile(LocalTransformAt(1.0f, 1.0f, 1.0f));
    twoChildren->AddChild(Named("second"));
    // The name matches but the type does not, so the item is recorded while its position stays
    // zero.
    const shared_ptr<Group> notATransform = Tile(Named("LocalTransform"));
    const shared_ptr<Group> without = Tile(nullptr);

    for (const shared_ptr<Group>& tile : {placed, twoChildren, notATransform, without}) move.RecordItem(tile);
    ASSERT_EQ(move.Count, 4);
    EXPECT_EQ(move.Items[0].element.get(), placed->m_Children[0].get());
    EXPECT_EQ(move.Items[0].position, Vec(5.0f, 6.0f, 7.0f));
    EXPECT_FALSE(move.Items[1].element);  // counted, not recorded
    EXPECT_EQ(move.Items[1].position, Vec(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(move.Items[2].element.get(), notATransform->m_Children[0].get());
    EXPECT_EQ(move.Items[2].position, Vec(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(move.Items[3].position, Vec(0.0f, 0.0f, 0.0f));

    // Four tiles are already counted, so 40 more calls would make 44; the count stops at the
    // capacity and the surplus is dropped.
    for (int i = 0; i < 40; ++i) move.RecordItem(placed);
    EXPECT_EQ(move.Count, ListItemsMoveDS::kMaxItems);
    EXPECT_EQ(move.Count, 32);
}

class SceneServices final : public IServiceProvider {
public:
    void* GetService(const TypeDesc* type) override {
        // The pointer handed out stays owned by the calculator field, and a request for another
        // type gets null.
        return type == TypeOf<CalculatorService*>() ? calculator.get() : nullptr;
    }
    shared_ptr<CalculatorService> calculator = make_shared<CalculatorService>();
};

TEST(ListItemsMoveDS, AnimatesTheRecordedItemsFromWhereTheyWere) {
    SceneRoot scene;
    EngineObjectsFactory factory;
    ReadXml(R"(<Scene><Group Name="root"><Group Name="target" DeclRef="1"/>
      <Generator Name="gen" Target="1"><Animations><Animation Name="TransitionMove">
        <Track Target="LocalTransform" Member="Enabled"><Key Time="0" Value="0"/><Key Time="1" Value="1"/></Track>
      </Animation></Animations></Generator></Group></Scene>)",
            "Scene", scene, factory);
    ASSERT_TRUE(scene.root);
    // Index 1 is the generator because the target group comes before it. The cast gives null for
    // another type, which the assertion below catches.
    shared_ptr<Generator> generator(dynamic_cast<Generator*>(static_cast<Group&>(*scene.root).m_Children.at(1).get()));
    ASSERT_TRUE(generator);
    SceneServices services;
    generator->Start(&services);

    ListItemsMoveDS move;
    const shared_ptr<Transform> staying = LocalTransformAt(10.0f, 20.0f, 0.0f);
    const shared_ptr<Group> first = Tile(staying);
    const shared_ptr<Transform> dropped = LocalTransformAt(1.0f, 1.0f, 0.0f);
    const shared_ptr<Group> second = Tile(dropped);
    // Recording must come before the changes below, since the delta needs the old positions.
    move.RecordItem(first);
    move.RecordItem(second);
    // The tiles change: the first item's transform moves, the second item loses its transform.
    staying->m_World[12] = 4.0f;
    staying->m_World[13] = 25.0f;
    // The item element itself survives, so its record still points to something, but no
    // LocalTransform is found under it when the animation starts.
    static_cast<Group&>(*second->m_Children[0]).m_Children.clear();

    const shared_ptr<Animator> animator = Animator::Create();
    move.AnimateRecorded(generator->FindAnimation("TransitionMove"), *generator, AnimaControl::Create(), animator);
    // Delta is the recorded position minus the current one: 10 - 4 = 6 and 20 - 25 = -5.
    EXPECT_EQ(move.Delta, Vec(6.0f, -5.0f, 0.0f));
    // The animation has one track, and only the first item still has its target, so one variable
    // is made rather than two.
    ASSERT_EQ(animator->m_Variables.size(), 1u);
    EXPECT_EQ(animator->m_Variables[0]->m_Target.get(), static_cast<BaseSGElement*>(staying.get()));
}

TEST(TGetGlobalPosition, ReadsFramesLayoutsAndTransformsOnly) {
    shared_ptr<Frame> frame(new Frame);
    frame->GlobalBox = TBox3D<float>(Vec(1.0f, 2.0f, 3.0f), Vec(9.0f, 9.0f, 9.0f));
    shared_ptr<Layout> layout(new Layout);
    layout->GlobalBox = TBox3D<float>(Vec(4.0f, 5.0f, 6.0f), Vec(9.0f, 9.0f, 9.0f));
    const shared_ptr<Transform> transform = LocalTransformAt(7.0f, 8.0f, 9.0f);

    const std::pair<shared_ptr<BaseSGElement>, TVec3<float>> rows[] = {
        {frame, Vec(1.0f, 2.0f, 3.0f)},
        {layout, Vec(4.0f, 5.0f, 6.0f)},
        {transform, Vec(7.0f, 8.0f, 9.0f)},
        {Named("group"), Vec(0.0f, 0.0f, 0.0f)},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        // A fresh reader for each row makes the group's zero the initial value, not a leftover
        // from the row before.
        TGetGlobalPosition reader;
        rows[i].first->Accept(reader);
        EXPECT_EQ(reader.Position, rows[i].second);
    }
    // Another kind leaves what was read.
    TGetGlobalPosition reader;
    transform->Accept(reader);
    Named("group")->Accept(reader);
    EXPECT_EQ(reader.Position, Vec(7.0f, 8.0f, 9.0f));
}

}  // namespace
}  // namespace mirel::tm
