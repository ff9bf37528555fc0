// The live volume box: easing per evaluation towards the evaluated box, the
// pull towards zeros for a result that is no box, the cases that leave the
// output alone, clones and the scene file form.

#include "DataProvider/CalculatorService.h"
#include "ORB_ZEMO/Controls/LiveVolumeBox.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ValueProvider.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

// Each evaluation runs the track's expression over a small data source and moves the track's own
// box a step towards the result, so the number of evaluations decides how far it gets. The tests
// work out the expected box by hand from (old * Fluency + target) / (Fluency + 1) and compare it
// with the output or with GetBox, which reads the box without moving it. The expression needs both
// Data and the calculator handed over in Start.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using zemo::LiveVolumeBox;

// One unit serves all four edges: 0 is "px" and 1 is "%".
tm::VolumeBox Box(float minX, float minY, float maxX, float maxY, int32_t unit = 0) {
    tm::VolumeBox box;
    box.MinX = {minX, unit};
    box.MinY = {minY, unit};
    box.MaxX = {maxX, unit};
    box.MaxY = {maxY, unit};
    return box;
}

class LiveVolumeBoxTest : public ::testing::Test {
protected:
    // The builtins must be registered before a track evaluates, since the expressions here call
    // functions such as GetValue.
    LiveVolumeBoxTest() : data(tm::make_shared<ValueProvider>()) {
        services.calculator = tm::make_shared<tm::CalculatorService>();
        services.calculator->RegisterBuiltins();
    }

    // A started track that evaluates GetValue('Target') over `data`.
    tm::shared_ptr<LiveVolumeBox> Make(uint32_t fluency) {
        tm::shared_ptr<LiveVolumeBox> track(new LiveVolumeBox());
        track->Data = data;
        track->Value = "GetValue('Target')";
        track->Fluency = fluency;
        track->Start(&services);
        return track;
    }
    // Asks the track for its provider by type, as a caller that knows only the value's type would.
    // Every call moves the box one step, so tests call it exactly as often as they mean to.
    static tm::VolumeBox Evaluate(LiveVolumeBox& track, float* weight = nullptr) {
        tm::VolumeBox out;
        const float w = static_cast<tm::IAnimatedVariableProvider<tm::VolumeBox>*>(
                            track.QueryProvider(tm::TypeOf<tm::VolumeBox>()))
                            ->GetValue(out);
        if (weight) *weight = w;
        return out;
    }

    LoadServices services;
    tm::shared_ptr<ValueProvider> data;
};

TEST_F(LiveVolumeBoxTest, FluencyZeroTakesEachTargetAtOnce) {
    const tm::shared_ptr<LiveVolumeBox> track = Make(0);
    // The step is the whole distance, so exact equality holds for negative, fractional and
    // zero-sized boxes, and a change of unit comes through as well.
    for (const tm::VolumeBox& target : {Box(1, 2, 30, 40), Box(-5, 0, 0.5f, 0.25f, 1), Box(7, 7, 7, 7)}) {
        data->values["Target"] = tm::variant(target);
        float weight = 0.0f;
        EXPECT_EQ(Evaluate(*track, &weight), target);
        EXPECT_EQ(weight, 1.0f);
    }
}

TEST_F(LiveVolumeBoxTest, EachEvaluationCoversOnePartInFluencyPlusOne) {
    const tm::shared_ptr<LiveVolumeBox> track = Make(5);
    data->values["Target"] = tm::variant(Box(0, 0, 600, 60, 1));
    // The remaining distance shrinks by 5/6 per evaluation, whatever the time in between.
    for (int n = 1; n <= 12; ++n) {
        // Steps of 10 and 0.001 alternate; a track that eased by time would miss the expected
        // values.
        track->UpdateTime(n % 2 ? 10.0f : 0.001f, n);
        const tm::VolumeBox box = Evaluate(*track);
        // With Fluency 5 and a target of 600, the first evaluation gives 600 / 6 = 100 and the
        // second (100 * 5 + 600) / 6 = 183.33, which is 600 * (1 - 25/36).
        const float remaining = float(std::pow(5.0 / 6.0, n));
        EXPECT_NEAR(box.MaxX.Value, 600.0f * (1.0f - remaining), 1e-3f) << n;
        EXPECT_NEAR(box.MaxY.Value, 60.0f * (1.0f - remaining), 1e-4f) << n;
        EXPECT_EQ(box.MaxX.Type, 1);  // the target's unit at once
    }
    // A result that is no box pulls towards zeros with unit 0.
    const float before = track->GetBox().MaxX.Value;
    data->values["Target"] = tm::variant(int32_t(3));
    const tm::VolumeBox pulled = Evaluate(*track);
    // The target is now 0, so (before * 5 + 0) / 6 is left.
    EXPECT_NEAR(pulled.MaxX.Value, before * 5.0f / 6.0f, 1e-3f);
    EXPECT_EQ(pulled.MaxX.Type, 0);
    // So does a failing expression.
    data->values.erase("Target");
    // The second pull in a row: 5/6 of 5/6 is 25/36 of the value before both.
    EXPECT_NEAR(Evaluate(*track).MaxX.Value, before * 25.0f / 36.0f, 1e-3f);
}

TEST_F(LiveVolumeBoxTest, WithoutValueDataOrCalculatorTheOutputStays) {
    data->values["Target"] = tm::variant(Box(1, 1, 9, 9));
    const tm::VolumeBox previous = Box(3, 4, 5, 6, 1);
    struct Case {
        const char* name;
        void (*spoil)(LiveVolumeBox&);
    };
    const Case cases[] = {
        {"no Value", [](LiveVolumeBox& t) { t.Value = ""; }},
        {"no Data", [](LiveVolumeBox& t) { t.Data = nullptr; }},
        {"not started", [](LiveVolumeBox& t) { t.Start(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fluency 0 would put the whole target into the output at the first evaluation, so a case
        // that failed to stop it could not go unnoticed.
        const tm::shared_ptr<LiveVolumeBox> track = Make(0);
        c.spoil(*track);
        // Filled with values unlike both the target and a default box, so writing either would
        // show.
        tm::VolumeBox out = previous;
        EXPECT_EQ(static_cast<tm::IAnimatedVariableProvider<tm::VolumeBox>&>(*track).GetValue(out), 1.0f);
        EXPECT_EQ(out, previous);
        // The track's own box did not move either.
        EXPECT_EQ(track->GetBox(), tm::VolumeBox());
    }
}

TEST_F(LiveVolumeBoxTest, AClonePicksUpWhereTheSourceIsAndSharesData) {
    const tm::shared_ptr<LiveVolumeBox> track = Make(1);
    data->values["Target"] = tm::variant(Box(0, 0, 100, 100));
    Evaluate(*track);  // half way: 50
    const tm::shared_ptr<tm::IAnimaTrack> copy = track->Clone();
    auto& clone = static_cast<LiveVolumeBox&>(*copy);
    EXPECT_EQ(clone.Data, track->Data);
    // The clone goes on from 50: (50 * 1 + 100) / 2 = 75. Starting from zeros it would reach only
    // 50.
    EXPECT_EQ(Evaluate(clone).MaxX.Value, 75.0f);  // the calculator came along
    EXPECT_EQ(track->GetBox().MaxX.Value, 50.0f);  // the source did not move
}

// The scene file form, created through the application's factory.
TEST_F(LiveVolumeBoxTest, ReadFromASceneAndWrittenBack) {
    // The raw strings need the x delimiter because the expression's closing parenthesis is
    // followed by a quote, which would end a plain one.
    const std::string xml =
        R"x(<Scene><Track ClassName="LiveVolumeBox" Value="BoxPx(GetInt('Pos') * 10, 20)" Fluency="3">)x"
        R"x(<Data ClassName="ScrollBarData" Pos="8"/>)x"
        R"x(<BeginValue><MinX Value="1"/><MaxX Value="40" Type="%"/><MaxY Value="2" Type="pt"/></BeginValue>)x"
        R"x(</Track></Scene>)x";
    zemo::ObjectsFactory factory(nullptr);
    tm::TrackHolder holder;
    tm::ReadXml(xml, "Scene", holder, factory);
    auto* track = dynamic_cast<LiveVolumeBox*>(holder.track.get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->Fluency, 3u);
    // MinY is not in the scene and stays 0.
    tm::VolumeBox begin = Box(1, 0, 40, 2);
    begin.MaxX.Type = 1;  // "%"; an unknown unit reads as "px"
    EXPECT_EQ(track->GetBox(), begin);
    ASSERT_TRUE(track->Data);
    EXPECT_EQ(tm::Str(track->Data->GetClassName()), "ScrollBarData");

    track->Start(&services);
    const tm::VolumeBox out = Evaluate(*track);
    // Pos 8 makes the target's MaxX 80, so the step gives (120 + 80) / 4 = 50; MaxY gives (6 + 20)
    // / 4 = 6.5. The unit turns from "%" to "px" at once while the number is still on its way.
    EXPECT_EQ(out.MaxX.Value, (40.0f * 3 + 80.0f) / 4);
    EXPECT_EQ(out.MaxX.Type, 0);
    EXPECT_EQ(out.MaxY.Value, (2.0f * 3 + 20.0f) / 4);

    tm::TrackHolder again;
    // Written after an evaluation, so the box that must survive the round trip is the eased one,
    // with MaxX 50, and not the 40 first read.
    const std::string written = tm::WriteXml(holder, "Scene");
    SCOPED_TRACE(written);
    tm::ReadXml(written, "Scene", again, factory);
    auto* back = dynamic_cast<LiveVolumeBox*>(again.track.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tm::Str(back->Value.Des()), "BoxPx(GetInt('Pos') * 10, 20)");
    EXPECT_EQ(back->GetBox(), track->GetBox());
    ASSERT_TRUE(back->Data);
}

}  // namespace
}  // namespace mirel
