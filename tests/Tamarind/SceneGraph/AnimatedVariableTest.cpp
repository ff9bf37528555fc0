/*
 * Runs animated variables against constant tracks and checks both the value written and the result
 * of Process, which reports a change rather than a write. A rig ties a variable to a plain value
 * and a live target, so most cases need no member lookup; binding by name is tested on a real
 * camera. Tracks take their weight, time and enabled state from their control, so a case is shaped
 * by setting the control before Process. The remaining tests cover clones, which share tracks but
 * not the binding, and creation by class name.
 */
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "TestSupport/LogCapture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// A key-frame track that gives `value` at any time with weight `weight`.
template <class T>
shared_ptr<IAnimaTrack> Constant(const T& value, float weight = 1.0f) {
    // Each track gets a control of its own, so changing one track's weight, time or enabled state
    // leaves the others in the same rig alone.
    shared_ptr<AnimaTrack<T>> track(new AnimaTrack<T>(AnimaControl::Create()));
    track->m_Keys = KeyFrames<T>::Create();
    track->m_Keys->m_Keys = {{0.0f, value}};
    track->m_AnimaControl->Weight = weight;
    return track;
}

// A matrix track whose three sets each hold one key.
shared_ptr<IAnimaTrack> ConstantMatrix(TVec3<float> position, TQuat<float> rotation, TScale<float> scale) {
    // A matrix track keeps position, rotation and scale keys apart, and the variable composes the
    // matrix from them; see the composition test for the order.
    shared_ptr<AnimaTrack<TMatrix4<float>>> track(new AnimaTrack<TMatrix4<float>>(AnimaControl::Create()));
    track->m_Positions = KeyFrames<TVec3<float>>::Create();
    track->m_Positions->m_Keys = {{0.0f, position}};
    track->m_Rotations = KeyFrames<TQuat<float>>::Create();
    track->m_Rotations->m_Keys = {{0.0f, rotation}};
    track->m_Scales = KeyFrames<TScale<float>>::Create();
    track->m_Scales->m_Keys = {{0.0f, scale}};
    return track;
}

// A track that claims a weight but writes nothing.
template <class T>
class SilentTrack final : public AnimaTrackHelper, public IAnimatedVariableProvider<T> {
public:
    SilentTrack() : AnimaTrackHelper(AnimaControl::Create()) {}
    shared_ptr<IAnimaTrack> Clone() override { return shared_ptr<IAnimaTrack>(new SilentTrack(*this)); }
    // The requested type is ignored, so the variable gets a provider whatever it asks for and goes
    // on to call GetValue.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc*) override { return this; }
    // The argument stays as the caller prepared it, yet counts with weight 1. That makes the
    // starting content of the variable's temporary visible in the blend.
    float GetValue(T&) override { return 1.0f; }
    TDesC8 GetClassName() const override { return "Silent"; }
    const TypeDesc* GetType() const override { return nullptr; }
};

// A variable of T writing into `value`, with a live target and these tracks.
template <class T, class V = TAnimatedVariable<T>>
struct Rig {
    // Sets the value pointer directly instead of calling Bind. The pointer leads into this same
    // object, so a rig has to stay where it was built: a copy's variable would still write into
    // the first rig's value.
    explicit Rig(std::vector<shared_ptr<IAnimaTrack>> tracks, T start = T()) : value(start) {
        variable.m_Value = &value;
        variable.m_Target = weak_ptr<BaseSGElement>(target);
        for (auto& track : tracks) variable.AddTrack(track);
    }
    // Tests that process more than once pass a new frame number, since a control steps once per
    // frame.
    bool Process(int32_t frame = 1) { return variable.Process(0.04f, frame); }

    // The variable refers to the target weakly, so this member is what keeps it alive; clearing it
    // is how a test makes the target go away. The camera's own members play no part.
    shared_ptr<BaseSGElement> target{new Camera()};
    T value;
    V variable;
};

TEST(AnimatedVariableTest, BlendIsTheWeightedMeanAndAZeroFirstWeightWritesTheDefault) {
    {
        // The mean is (0 * 1 + 8 * 3) / 4 = 6; the start value 2 has no share in it.
        Rig<float> rig({Constant(0.0f, 1.0f), Constant(8.0f, 3.0f)}, 2.0f);
        EXPECT_TRUE(rig.Process());
        EXPECT_EQ(rig.value, 6.0f);
    }
    {
        // The first track has weight 0, so the second supplies the whole sum of weights and its 5
        // comes through undiluted, neither mixed with the default nor with the start value 2.
        Rig<float> rig({Constant(9.0f, 0.0f), Constant(5.0f, 2.0f)}, 2.0f);
        EXPECT_TRUE(rig.Process());
        EXPECT_EQ(rig.value, 5.0f);  // the default 0 does not count
    }
    {
        Rig<int32_t> rig({Constant<int32_t>(10), Constant<int32_t>(4)});
        rig.Process();
        EXPECT_EQ(rig.value, 7);
        // From 10 towards 4 at half weight is a step of -3. Taken as unsigned, 4 - 10 would wrap
        // to a huge number, so this row guards the subtraction as well as the mean.
        Rig<uint32_t> urig({Constant<uint32_t>(10u), Constant<uint32_t>(4u)});
        urig.Process();
        EXPECT_EQ(urig.value, 7u);  // the step is signed
    }
    {
        // The lowest channel goes halfway from 0 to 255; 127.5 is cut to 127, which is 0x7F. The
        // top byte is 0xFF in both colours and stays so.
        Rig<Color> rig({Constant(Color(0xFF000000u)), Constant(Color(0xFF0000FFu))});
        EXPECT_TRUE(rig.Process());
        EXPECT_EQ(rig.value, Color(0xFF00007Fu));
    }
}

TEST(AnimatedVariableTest, AZeroFirstWeightWritesTheDefaultEveryFrame) {
    Rig<float> f({Constant(3.0f, 0.0f)}, 5.0f);
    Rig<Color> c({Constant(Color(0x11223344u), 0.0f)}, Color(0x12345678u));
    Rig<TQuat<float>> q({Constant(TQuat<float>(1, 0, 0, 0), 0.0f)}, TQuat<float>(0, 1, 0, 0));
    TScale<float> odd;
    // Both vectors differ from a default scale, so the comparison below fails if either is left
    // unwritten.
    odd.scale = {2, 2, 2};
    odd.second = {1, 1, 1};
    Rig<TScale<float>> s({Constant(odd, 0.0f)}, odd);
    // The values are spoiled again at the end of each pass, so the second frame passes only if the
    // default is written anew. The defaults differ by type: zero, opaque black, the identity
    // rotation and the unit scale.
    for (int32_t frame = 1; frame <= 2; ++frame) {
        f.Process(frame);
        c.Process(frame);
        q.Process(frame);
        s.Process(frame);
        EXPECT_EQ(f.value, 0.0f);
        EXPECT_EQ(c.value, Color(0xFF000000u));
        EXPECT_EQ(q.value, TQuat<float>(0, 0, 0, 1));
        EXPECT_EQ(s.value, TScale<float>());
        f.value = 5.0f;
        c.value = Color(0x12345678u);
        q.value = TQuat<float>(0, 1, 0, 0);
        s.value = odd;
    }
}

// Mended: a track that writes nothing but gives a weight mixes in the
// default, not what the temporary held before.
TEST(AnimatedVariableTest, FurtherTemporariesStartAtTheDefault) {
    // With equal weights the silent track pulls the result halfway to the default: 4 becomes 2,
    // and below 10 becomes 5 and (2, 4, 6) becomes (1, 2, 3).
    Rig<float> f({Constant(4.0f), shared_ptr<IAnimaTrack>(new SilentTrack<float>())});
    f.Process();
    EXPECT_EQ(f.value, 2.0f);
    Rig<int32_t> i({Constant<int32_t>(10), shared_ptr<IAnimaTrack>(new SilentTrack<int32_t>())});
    i.Process();
    EXPECT_EQ(i.value, 5);
    Rig<TVec3<float>> v({Constant(TVec3<float>(2, 4, 6)), shared_ptr<IAnimaTrack>(new SilentTrack<TVec3<float>>())});
    v.Process();
    EXPECT_EQ(v.value, TVec3<float>(1, 2, 3));
}

TEST(AnimatedVariableTest, QuatRotationAboutZTouchesOnlyZAndW) {
    const float h = std::sqrt(0.5f);
    Rig<TQuat<float>> rig({Constant(TQuat<float>(0, 0, h, h))});
    EXPECT_TRUE(rig.Process());
    EXPECT_EQ(rig.value.x, 0.0f);
    EXPECT_EQ(rig.value.y, 0.0f);
    EXPECT_FLOAT_EQ(rig.value.z, h);
    EXPECT_FLOAT_EQ(rig.value.w, h);
    // The constant track gives the same rotation again, so the value is already in place and
    // Process reports no change.
    EXPECT_FALSE(rig.Process(2));  // no change in the next frame
}

TEST(AnimatedVariableTest, ChangeTestsIgnoreDepth) {
    VolumeBox box;
    box.MinZ.Value = 3;
    box.MaxZ.Value = 4;
    Rig<VolumeBox> volume({Constant(box)});
    // Only the Z members differ from a default box, and they do not take part in the change test.
    // Callers therefore cannot read false as "nothing was written".
    EXPECT_FALSE(volume.Process());
    EXPECT_EQ(volume.value.MaxZ.Value, 4.0f);  // written, not reported
    box.MaxX = {5.0f, 0};
    VolumeBox percent = box;
    percent.MaxX = {9.0f, 1};
    // The numbers 5 and 9 are averaged to 7 as they stand, without conversion between the two
    // units, and the unit 0 of the first track is kept.
    Rig<VolumeBox> wider({Constant(box), Constant(percent)});
    EXPECT_TRUE(wider.Process());
    EXPECT_EQ(wider.value.MaxX, (VolumeValue{7.0f, 0}));  // further tracks keep the member's units

    // Element 14 is the z part of the position, which the change test skips; the x part, moved by
    // 1 in the next rig, is reported.
    Rig<TMatrix4<float>> depth({ConstantMatrix({0, 0, 7}, TQuat<float>(), TScale<float>())},
                               TMatrix4<float>::Identity());
    EXPECT_FALSE(depth.Process());
    EXPECT_EQ(depth.value.m[14], 7.0f);
    Rig<TMatrix4<float>> moved({ConstantMatrix({1, 0, 0}, TQuat<float>(), TScale<float>())},
                               TMatrix4<float>::Identity());
    EXPECT_TRUE(moved.Process());
}

TEST(AnimatedVariableTest, MatrixIsComposedFromPositionRotationAndScale) {
    const float h = std::sqrt(0.5f);
    TScale<float> scale;
    scale.scale = {2, 3, 4};
    scale.second = {0.5f, 0.25f, 0.125f};
    // The second vector fills the off-diagonal places of a symmetric S: rows (2 0.5 0.25), (0.5 3
    // 0.125), (0.25 0.125 4). Multiplying by R turns a row (a b c) into (-b a c), so the first
    // becomes (-0.5 2 0.25). The position goes unscaled into the last row.
    Rig<TMatrix4<float>> rig({ConstantMatrix({1, 2, 3}, TQuat<float>(0, 0, h, h), scale)});
    EXPECT_TRUE(rig.Process());
    // R (90 degrees about z, row vectors): rows (0 1 0), (-1 0 0), (0 0 1); S x R.
    const float expected[16] = {-0.5f, 2, 0.25f, 0, -3, 0.5f, 0.125f, 0, -0.125f, 0.25f, 4, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(rig.value.m[i], expected[i], 1e-6f) << i;

    // A unit scale leaves out the second vector too.
    scale.scale = {1, 1, 1};
    // The second vector still holds 0.5, 0.25 and 0.125, so an identity result proves that it was
    // skipped.
    Rig<TMatrix4<float>> plain({ConstantMatrix({0, 0, 0}, TQuat<float>(), scale)});
    plain.Process();
    EXPECT_EQ(plain.value, TMatrix4<float>::Identity());
}

TEST(AnimatedVariableTest, TheFirstTrackGatesTheFrame) {
    shared_ptr<IAnimaTrack> noControl = Constant(1.0f);
    noControl->m_AnimaControl = nullptr;
    shared_ptr<IAnimaTrack> disabled = Constant(1.0f);
    disabled->m_AnimaControl->Enabled = 0;
    // The second track is ready to give 8, yet the value stays 3: without a running first track
    // the later ones are not used. The text variable is checked separately because strings cannot
    // be blended.
    for (const shared_ptr<IAnimaTrack>& first : {noControl, disabled}) {
        Rig<float> rig({first, Constant(8.0f)}, 3.0f);
        EXPECT_FALSE(rig.Process());
        EXPECT_EQ(rig.value, 3.0f);
        Rig<CStringA> text({first}, CStringA("old"));
        EXPECT_FALSE(text.Process());
        EXPECT_EQ(text.value, "old");
    }
    // A gone target and an empty track list write nothing either.
    Rig<float> gone({Constant(8.0f)}, 3.0f);
    // Drops the one strong reference, so the variable's weak target expires while the value it
    // points to still exists in the rig.
    gone.target = nullptr;
    EXPECT_FALSE(gone.Process());
    Rig<float> none({}, 3.0f);
    EXPECT_FALSE(none.Process());
    EXPECT_EQ(gone.value + none.value, 6.0f);
}

TEST(AnimatedVariableTest, TracksAreDroppedByDiscardAndByAnInactiveMatrixTrack) {
    shared_ptr<IAnimaTrack> ended = Constant(CStringA("x"));
    ended->m_AnimaControl->Enabled = 0;
    ended->m_Discard = 1;
    Rig<CStringA> text({ended, Constant(CStringA("y"))});
    EXPECT_FALSE(text.Process());
    // The whole list is emptied, the live second track included, although only the first was
    // disabled and marked for discard.
    EXPECT_TRUE(text.variable.m_Tracks.empty());

    Rig<CStringA> live({Constant(CStringA("x"))});
    EXPECT_TRUE(live.Process());
    EXPECT_EQ(live.value, "x");

    // A matrix track past its end (range 0..1 at time 5) is inactive.
    for (int32_t flag : {0, 1}) {
        shared_ptr<IAnimaTrack> track = ConstantMatrix({1, 0, 0}, TQuat<float>(), TScale<float>());
        track->m_AnimaControl->TimeEnd = 1.0f;
        track->m_AnimaControl->Time = 5.0f;
        // Free time keeps the control at or beyond 5 while the variable is processed; a limiting
        // mode could bring it back to the range.
        track->m_AnimaControl->ClampTime = 0;
        Rig<TMatrix4<float>> rig({track});
        rig.variable.m_DeleteIfNoTracks = flag;
        rig.Process();
        // The inactive track is removed only when m_DeleteIfNoTracks is set; with 0 it stays in
        // the list.
        EXPECT_EQ(rig.variable.m_Tracks.size(), flag ? 0u : 1u);
    }
}

// Neither variable has a value pointer. The matrix has no tracks either and still warns, so the
// binding is checked before the track list. Two frames give two warnings per class, not one for
// the lifetime of the variable.
TEST(AnimatedVariableTest, AnUnboundVariableWarnsAtEveryProcess) {
    LogCapture log;
    TAnimatedVariable<float> variable;
    variable.AddTrack(Constant(1.0f));
    AnimatedVariableDirectMatrix4 matrix;
    for (int32_t frame = 1; frame <= 2; ++frame) {
        EXPECT_FALSE(variable.Process(0.04f, frame));
        EXPECT_FALSE(matrix.Process(0.04f, frame));
    }
    EXPECT_EQ(log.Count("W: Animated variable is not initialized"), 2u);
    EXPECT_EQ(log.Count("W: Animated matrix is not initialized"), 2u);
}

TEST(AnimatedVariableTest, BindFindsTheMemberAndLeavesAMissingOneUnbound) {
    shared_ptr<Camera> camera(new Camera());
    TAnimatedVariable<float> variable;
    variable.m_Target = weak_ptr<BaseSGElement>(camera);
    variable.m_Member = "Far";
    variable.Bind();
    // The bound pointer leads straight into the camera and does not keep it alive; the weak target
    // is what tells whether it may still be used.
    EXPECT_EQ(variable.m_Value, &camera->m_Far);

    TAnimatedVariable<float> wrongType;
    wrongType.m_Target = weak_ptr<BaseSGElement>(camera);
    wrongType.m_Member = "Proj";  // a matrix
    // Start binds too. The member exists but has another type than the variable, and that leaves
    // the pointer null just as a missing name does.
    wrongType.Start(nullptr);
    EXPECT_EQ(wrongType.m_Value, nullptr);

    // Mended: no lookup on a gone target.
    camera = nullptr;
    TAnimatedVariable<float> orphan;
    // Copies a weak reference that has already expired, so Bind has a member name but no object to
    // look it up in.
    orphan.m_Target = variable.m_Target;
    orphan.m_Member = "Far";
    orphan.Bind();
    EXPECT_EQ(orphan.m_Value, nullptr);
}

TEST(AnimatedVariableTest, CloneIsUnboundAndSharesTheTracks) {
    Rig<float> rig({Constant(1.0f)});
    rig.variable.m_Name = "fade";
    rig.variable.m_Member = "Far";
    rig.variable.m_DeleteIfNoTracks = 1;
    shared_ptr<IAnimatedVariable> clone = rig.variable.Clone();
    auto* typed = dynamic_cast<TAnimatedVariable<float>*>(clone.get());
    ASSERT_NE(typed, nullptr);
    // A clone keeps the target and the member name but not the pointer, so it needs its own Bind
    // or Start before it can write.
    EXPECT_EQ(typed->m_Value, nullptr);
    EXPECT_EQ(typed->m_Name, "fade");
    EXPECT_EQ(typed->m_Member, "Far");
    EXPECT_EQ(typed->m_DeleteIfNoTracks, 1);
    EXPECT_EQ(typed->m_Target.get(), rig.target.get());
    // Comparing the lists compares pointers: both variables hold the same track objects, so a
    // change to a track shows in both.
    EXPECT_EQ(typed->m_Tracks, rig.variable.m_Tracks);

    AnimatedVariableDirectMatrix4 direct;
    EXPECT_EQ(direct.Clone()->GetClassName(), "AnimatedVariableDirectMatrix4");
}

TEST(AnimatedVariableTest, DirectMatrixWritesTheFirstTracksMatrix) {
    // A first track whose facet is not a matrix gives nothing; the key-frame
    // matrix track composes, it does not give whole matrices.
    Rig<TMatrix4<float>, AnimatedVariableDirectMatrix4> rig(
        {ConstantMatrix({1, 0, 0}, TQuat<float>(), TScale<float>())}, TMatrix4<float>::Identity());
    // The track's position has x = 1, so a composed matrix would differ from the identity and be
    // reported as a change.
    EXPECT_FALSE(rig.Process());
    EXPECT_EQ(rig.value, TMatrix4<float>::Identity());
}

TEST(AnimatedVariableTest, RegistryMakesEachVariableClass) {
    const struct {
        const char* name;
        const TypeDesc* valueType;
    } rows[] = {
        {"AnimatedInt", TypeOf<int32_t>()},
        {"AnimatedUint", TypeOf<uint32_t>()},
        {"AnimatedReal", TypeOf<float>()},
        {"AnimatedVec2", TypeOf<TVec2<float>>()},
        {"AnimatedVec3", TypeOf<TVec3<float>>()},
        {"AnimatedVec4", TypeOf<TVec4<float>>()},
        {"AnimatedColor", TypeOf<Color>()},
        {"AnimatedQuat", TypeOf<TQuat<float>>()},
        {"AnimatedScale", TypeOf<TScale<float>>()},
        {"AnimatedMatrix4", TypeOf<TMatrix4<float>>()},
        {"AnimatedVariableDirectMatrix4", TypeOf<TMatrix4<float>>()},
        {"AnimatedString", TypeOf<CString>()},
        {"AnimatedStringA", TypeOf<CStringA>()},
        {"AnimatedBox2D", TypeOf<TBox2D<float>>()},
        {"AnimatedBox3D", TypeOf<TBox3D<float>>()},
        {"AnimatedRect", TypeOf<TBox2D<int32_t>>()},
        {"AnimatedVolumeBox", TypeOf<VolumeBox>()},
    };
    for (const auto& row : rows) {
        // The lookup takes the class name and the type the caller needs; the cast then gives
        // access to the variable interface.
        shared_ptr<IAnimatedVariable> variable =
            dynamic_pointer_cast<IAnimatedVariable>(CreateSceneGraphObject(row.name, TypeOf<IAnimatedVariable>()));
        // Stops the test here on failure, because the next lines call through the pointer.
        ASSERT_NE(variable, nullptr) << row.name;
        EXPECT_EQ(variable->GetClassName(), row.name);
        EXPECT_EQ(variable->GetValueType(), row.valueType) << row.name;
        EXPECT_NE(variable->GetType(), nullptr);
    }
    // The name is known, but the class is not of the requested type, so the result is null rather
    // than an object of the wrong kind.
    EXPECT_EQ(CreateSceneGraphObject("AnimatedReal", TypeOf<BaseSGElement>()), nullptr);
    // The type name is compared as exact text, including the "class" prefixes and the space
    // between the closing brackets.
    EXPECT_STREQ(TypeOf<TAnimatedVariable<TBox3D<float>>>()->name, "class tm::TAnimatedVariable<class tm::TBox3D<float> >");
}

}  // namespace
}  // namespace mirel::tm
