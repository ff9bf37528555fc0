/*
 * Checks how animation tracks and their key sets travel through the XML writer, the XML reader and
 * the binary reader. Tracks is the root object of every load and save here, and its one Serialize
 * serves both directions. ReadTracks parses a whole scene text, while ReadTrack wraps a single
 * track element in a scene and hands back the typed track or null. The binary input is put
 * together by hand with Wire and TrackRealWire, so the tests themselves fix the order and width of
 * the fields. Sharing of controls and key sets is checked in both forms by comparing pointers.
 */
#include "Core/Exception.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/KeyFrames.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "Serialization/BinaryReader.h"
#include "TestSupport/BinaryWire.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/SerializationSamples.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using samples::MemoryFile;
using samples::Wire;

// Tracks as an animated variable lists them: each an element named by its class.
class Tracks final : public ISerializable {
public:
    // The root has neither a class name nor a type; its element name is passed to WriteXml and
    // ReadXml instead.
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        // The container works on list itself, so a read fills the same vector that a write walks.
        // With ItemClassFromTag the element name picks the class of each item: TrackReal becomes
        // an AnimaTrack<float>.
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<IAnimaTrack>>> items(list);
        s.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), items);
    }
    std::vector<shared_ptr<IAnimaTrack>> list;
};

Tracks ReadTracks(const std::string& xml) {
    SceneRegistryFactory factory;
    Tracks tracks;
    ReadXml(xml, "Scene", tracks, factory);
    return tracks;
}

// One track read from its own element (the root of the text).
template <class T>
shared_ptr<AnimaTrack<T>> ReadTrack(const std::string& xml) {
    // Tracks are read as items of the root's array, so a lone track element needs a parent around
    // it.
    const Tracks tracks = ReadTracks("<Scene>" + xml + "</Scene>");
    // Null stands for a list that does not hold exactly one track, and the cast below adds the
    // case of a track of another value type. Callers have to test the result before they use it.
    if (tracks.list.size() != 1) return nullptr;
    return dynamic_pointer_cast<AnimaTrack<T>>(tracks.list.front());
}

TEST(KeyFramesFileTest, ATrackWritesItsBaseMembersThenItsKeys) {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->Time = 0.5f;
    control->TimeEnd = 2.0f;
    shared_ptr<AnimaTrack<float>> track(new AnimaTrack<float>(control));
    track->m_Name = "fade";
    // End is set to 3, which is written as an empty string; the read further down turns that text
    // into kConst.
    track->m_Clamper = Clamper{Clamper::kLooped, 3};
    track->m_CloneKeys = 1;
    track->m_Discard = 1;  // not serialized
    track->m_Keys = KeyFrames<float>::Create();
    track->m_Keys->m_Keys = {{0, 0.0f}, {1, 10.0f}};
    // Two keys enclose one span, and the single pair of tangents belongs to it.
    track->m_Keys->m_Drvs = {{0.5f, 0.0f}};
    Tracks tracks;
    tracks.list.push_back(track);

    // The whole text is compared, so attribute order and number form count as well: zero is
    // written as 0.0, while 1, 2 and 10 get no fraction. The control and the key set are each used
    // by one track only, so neither element carries a DeclRef.
    EXPECT_EQ(WriteXml(tracks, "Scene"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Scene ArraySize=\"1\">\n"
              "    <TrackReal Name=\"fade\" Begin=\"looped\" End=\"\" CloneKeys=\"1\">\n"
              "        <AnimaControl Time=\"0.5\" Enabled=\"1\" Weight=\"1\" PlayRate=\"1\" TimeBegin=\"0.0\" "
              "TimeEnd=\"2\" ClampTime=\"2\" EnableClone=\"1\"/>\n"
              "        <Keys>\n"
              "            <Keys ArraySize=\"2\">\n"
              "                <Key Key=\"0.0\" Value=\"0.0\"/>\n"
              "                <Key Key=\"1\" Value=\"10\"/>\n"
              "            </Keys>\n"
              "            <Drvs ArraySize=\"1\">\n"
              "                <Drv Begin=\"0.5\" End=\"0.0\"/>\n"
              "            </Drvs>\n"
              "        </Keys>\n"
              "    </TrackReal>\n"
              "</Scene>\n");

    // An empty set writes its element and nothing in it; it reads back empty.
    track->m_Keys = KeyFrames<float>::Create();
    // The list still holds this same track, so the key set just replaced is the one written.
    const std::string empty = WriteXml(tracks, "Scene");
    EXPECT_NE(empty.find("<Keys/>"), std::string::npos) << empty;
    const Tracks back = ReadTracks(empty);
    ASSERT_EQ(back.list.size(), 1u);
    auto read = dynamic_pointer_cast<AnimaTrack<float>>(back.list.front());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->m_Keys, nullptr);
    EXPECT_TRUE(read->m_Keys->m_Keys.empty());
    EXPECT_TRUE(read->m_Keys->m_Drvs.empty());
    EXPECT_EQ(Str(read->m_Name), "fade");
    EXPECT_EQ(read->m_Clamper.Begin, Clamper::kLooped);
    EXPECT_EQ(read->m_Clamper.End, Clamper::kConst);  // "" reads as const
    EXPECT_EQ(read->m_CloneKeys, 1);
    // It was 1 when the track was written, so the 0 is the starting value of a new track.
    EXPECT_EQ(read->m_Discard, 0);
    ASSERT_NE(read->m_AnimaControl, nullptr);
    EXPECT_EQ(read->m_AnimaControl->Time, 0.5f);
    EXPECT_EQ(read->m_AnimaControl->TimeEnd, 2.0f);
    // FrameId is not among the attributes written above; -1 is what a new control starts with.
    EXPECT_EQ(read->m_AnimaControl->FrameId, -1);
}

TEST(KeyFramesFileTest, SharedControlsAndSetsAreWrittenOnceAndReadAsOne) {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    shared_ptr<KeyFrames<float>> keys = KeyFrames<float>::Create();
    keys->m_Keys = {{0, 1.0f}, {1, 2.0f}};
    Tracks tracks;
    // Both tracks get the very same control and key set objects and differ only in name.
    for (const char* name : {"x", "y"}) {
        shared_ptr<AnimaTrack<float>> track(new AnimaTrack<float>(control));
        track->m_Name = name;
        track->m_Keys = keys;
        tracks.list.push_back(track);
    }
    shared_ptr<AnimaTrack<TMatrix4<float>>> matrix(new AnimaTrack<TMatrix4<float>>(control));
    // Only the position set is created. The rotation set stays null, which is what the checks on
    // Rotations below rely on.
    matrix->ResetPositions()->m_Keys = {{0, {1, 2, 3}}};
    tracks.list.push_back(matrix);

    const std::string xml = WriteXml(tracks, "Scene");
    // The first use of a shared object writes its content together with a DeclRef number, and a
    // later use is an empty element with a Ref to that number. The control is met before the key
    // set, so it gets 1 and the set gets 2.
    EXPECT_NE(xml.find("EnableClone=\"1\" DeclRef=\"1\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<AnimaControl Ref=\"1\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Keys DeclRef=\"2\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Keys Ref=\"2\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Positions>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<Rotations"), std::string::npos) << xml;  // no set: nothing written

    const Tracks back = ReadTracks(xml);
    ASSERT_EQ(back.list.size(), 3u);
    auto x = dynamic_pointer_cast<AnimaTrack<float>>(back.list[0]);
    auto y = dynamic_pointer_cast<AnimaTrack<float>>(back.list[1]);
    auto m = dynamic_pointer_cast<AnimaTrack<TMatrix4<float>>>(back.list[2]);
    ASSERT_TRUE(x && y && m);
    ASSERT_NE(x->m_AnimaControl, nullptr);
    // Pointers are compared because two separate controls with equal members would pass a
    // comparison of values.
    EXPECT_EQ(x->m_AnimaControl.get(), y->m_AnimaControl.get());
    EXPECT_EQ(x->m_AnimaControl.get(), m->m_AnimaControl.get());
    ASSERT_NE(x->m_Keys, nullptr);
    EXPECT_EQ(x->m_Keys.get(), y->m_Keys.get());
    EXPECT_EQ(x->m_Keys->m_Keys.size(), 2u);
    ASSERT_NE(m->m_Positions, nullptr);
    EXPECT_EQ(m->m_Positions->m_Keys[0].Value, TVec3<float>(1, 2, 3));
    EXPECT_EQ(m->m_Rotations, nullptr);
}

TEST(KeyFramesFileTest, MissingAttributesKeepTheStartingValues) {
    // "Looped" is accepted with its capital letter, but "LOOPED" is not recognised and ends up as
    // kConst. The first key has no Value and the second no Key, so each shows the starting value
    // of the other half.
    auto color = ReadTrack<Color>(R"(<TrackColor Begin="Looped" End="LOOPED">
        <AnimaControl TimeEnd="2"/>
        <Keys><Keys ArraySize="2"><Key Key="0.5"/><Key Value="ffffff"/></Keys>
              <Drvs ArraySize="1"><Drv Begin="ff"/></Drvs></Keys></TrackColor>)");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->m_Clamper.Begin, Clamper::kLooped);
    EXPECT_EQ(color->m_Clamper.End, Clamper::kConst);
    ASSERT_NE(color->m_AnimaControl, nullptr);
    EXPECT_EQ(color->m_AnimaControl->TimeEnd, 2.0f);
    EXPECT_EQ(color->m_AnimaControl->Weight, 1.0f);  // the defaults where the file is silent
    EXPECT_EQ(color->m_AnimaControl->ClampTime, 2);
    const auto& keys = color->m_Keys->m_Keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].Time, 0.5f);
    EXPECT_EQ(keys[0].Value.value, 0xFF000000u);  // opaque black
    EXPECT_EQ(keys[1].Time, 0.0f);
    // Hex text fills the colour from its low end and the alpha byte becomes FF: "ffffff" gives
    // 0xFFFFFFFF, and "ff" gives 0xFF0000FF for the tangent below.
    EXPECT_EQ(keys[1].Value.value, 0xFFFFFFFFu);
    ASSERT_EQ(color->m_Keys->m_Drvs.size(), 1u);
    EXPECT_EQ(color->m_Keys->m_Drvs[0].Begin.value, 0xFF0000FFu);
    EXPECT_EQ(color->m_Keys->m_Drvs[0].End.value, 0xFF000000u);

    auto quat = ReadTrack<TQuat<float>>(R"(<TrackQuat><Keys><Keys><Key Key="1"/></Keys></Keys></TrackQuat>)");
    ASSERT_TRUE(quat && quat->m_Keys && quat->m_Keys->m_Keys.size() == 1);
    // A key without a Value starts as the identity rotation; four zeros would not be a rotation.
    EXPECT_EQ(quat->m_Keys->m_Keys[0].Value, TQuat<float>(0, 0, 0, 1));
    EXPECT_EQ(quat->m_AnimaControl, nullptr);  // no "AnimaControl": none

    auto scale = ReadTrack<TScale<float>>(
        R"(<TrackScale><Keys><Keys><Key Key="1"/></Keys><Drvs><Drv Begin="1 2 3 4 5 6"/></Drvs></Keys></TrackScale>)");
    ASSERT_TRUE(scale && scale->m_Keys && scale->m_Keys->m_Keys.size() == 1 && scale->m_Keys->m_Drvs.size() == 1);
    EXPECT_EQ(scale->m_Keys->m_Keys[0].Value, TScale<float>());
    EXPECT_EQ(scale->m_Keys->m_Keys[0].Value.scale, TVec3<float>(1, 1, 1));
    // Of the six numbers, the first three land in second.
    EXPECT_EQ(scale->m_Keys->m_Drvs[0].Begin.second, TVec3<float>(1, 2, 3));
    EXPECT_EQ(scale->m_Keys->m_Drvs[0].End, TScale<float>());

    auto time = ReadTrack<UtcTime>(R"(<TrackUtcTime><Keys><Keys><Key Key="1"/></Keys></Keys></TrackUtcTime>)");
    EXPECT_EQ(time, nullptr);  // not in the registry
    // No such track can be read from a file, so the starting values are checked on the key types
    // directly.
    Key<UtcTime> fresh;
    EXPECT_EQ(fresh.Value.seconds, 0);  // the epoch, not the present moment
    Derivative<UtcTime> tangents;
    EXPECT_EQ(tangents.End.seconds, 0);

    // A layout box travels as an object: the plain reader leaves the starting value.
    auto box = ReadTrack<VolumeBox>(
        R"(<TrackVolumeBox><Keys><Keys><Key Key="2" Value="10 20 30 40"/></Keys></Keys></TrackVolumeBox>)");
    ASSERT_TRUE(box && box->m_Keys && box->m_Keys->m_Keys.size() == 1);
    // The time of the same key is read as usual, so only the value is left at its start.
    EXPECT_EQ(box->m_Keys->m_Keys[0].Time, 2.0f);
    EXPECT_EQ(box->m_Keys->m_Keys[0].Value, VolumeBox());
}

TEST(KeyFramesFileTest, ItemsAreTheKeyChildrenInDocumentOrder) {
    const struct {
        const char* keys;
        std::vector<float> times;
    } rows[] = {
        {R"(<Keys ArraySize="2"><Key Key="0"/><Key Key="1"/><Key Key="2"/></Keys>)", {0, 1, 2}},
        {R"(<Keys ArraySize="5"><Key Key="3"/></Keys>)", {3}},
        {R"(<Keys><Key Key="0"/><Note Key="9"/><Key Key="1"/>text</Keys>)", {0, 1}},
        {R"(<Keys ArraySize="3"><Key Key="1"/><Key Key="0"/><Key Key="0.5"/></Keys>)", {1, 0, 0.5f}},
        // The count is a hint: a negative one is ignored, a huge one capped.
        {R"(<Keys ArraySize="-3"><Key Key="1"/></Keys>)", {1}},
        {R"(<Keys ArraySize="2147483647"><Key Key="1"/><Key Key="2"/></Keys>)", {1, 2}},
        {R"(<Keys ArraySize="abc"/>)", {}},
        {R"(<Other/>)", {}},
    };
    // The outer Keys element is the key set and the row's own Keys element is the array inside it.
    // With <Other/> the array is absent, yet the set itself still has to exist.
    for (const auto& row : rows) {
        auto track = ReadTrack<float>(std::string("<TrackReal><Keys>") + row.keys + "</Keys></TrackReal>");
        ASSERT_TRUE(track && track->m_Keys) << row.keys;
        std::vector<float> times;
        for (const Key<float>& key : track->m_Keys->m_Keys) times.push_back(key.Time);
        EXPECT_EQ(times, row.times) << row.keys;
        // The number of keys read cannot show whether the huge ArraySize was capped, so the
        // reserved capacity is checked too. The bound holds because each row has only a few real
        // keys.
        EXPECT_LE(track->m_Keys->m_Keys.capacity(), size_t(IContainerIO::kMaxReserve)) << row.keys;
        EXPECT_TRUE(track->m_Keys->m_Drvs.empty());
    }

    // A wide-string set has no tangents: its "Drvs" are not looked at.
    auto wide = ReadTrack<CString>(R"(<TrackString><Keys>
        <Keys><Key Key="0" Value="Grüße"/><Key Key="1" Value="B"/></Keys>
        <Drvs><Drv Begin="x" End="y"/></Drvs></Keys></TrackString>)");
    ASSERT_TRUE(wide && wide->m_Keys);
    ASSERT_EQ(wide->m_Keys->m_Keys.size(), 2u);
    // The non-ASCII letters check the conversion from the narrow XML text to the wide string.
    EXPECT_EQ(wide->m_Keys->m_Keys[0].Value, CString(u"Grüße"));
}

// ---- Binary form ----

// A TrackReal in the wire form up to its key set's id: its class, name,
// control (with its members the first time), clamper and CloneKeys.
Wire& TrackRealWire(Wire& w, uint32_t id, const char* name, uint32_t controlId, bool newControl, uint32_t keysId) {
    w.U32(id).Str("TrackReal").Str(name);
    w.U32(controlId);
    // The values are Time, Enabled, Weight, PlayRate, TimeBegin, TimeEnd, ClampTime and
    // EnableClone, in the order of the XML attributes. The binary form carries no member names, so
    // a changed order or width would shift everything after it.
    if (newControl) w.F32(0.25f).I32(1).F32(0.5f).F32(1).F32(0).F32(1).I32(2).I32(1);
    w.I32(Clamper::kOsc).I32(Clamper::kLooped).I32(0);  // Begin, End, CloneKeys
    // The caller appends the content of the key set when this id is met for the first time.
    w.U32(keysId);
    return w;
}

TEST(KeyFramesFileTest, TheBinaryFormCountsThenItems) {
    Wire w;
    w.U32(2);  // two tracks
    TrackRealWire(w, 10, "a", 1, true, 2);
    // A key is two floats, time and then value, so these are the keys (0, 0) and (1, 10).
    w.U32(2).Floats({0, 0}).Floats({1, 10});  // keys
    w.U32(1).Floats({0, 0});                  // one pair of tangents
    TrackRealWire(w, 11, "b", 1, false, 2);  // the same control and set again: ids only

    ScopedLogFolder folder;
    SceneRegistryFactory factory;
    BinaryReader reader(tm::make_shared<MemoryFile>(w.bytes), factory);
    Tracks tracks;
    try {
        reader.Read(tracks);
    } catch (const Exception& ex) {
        // FAIL also leaves the test, so the checks below do not run on a half-read list.
        FAIL() << ex.Message();
    }
    ASSERT_EQ(tracks.list.size(), 2u);
    auto a = dynamic_pointer_cast<AnimaTrack<float>>(tracks.list[0]);
    auto b = dynamic_pointer_cast<AnimaTrack<float>>(tracks.list[1]);
    ASSERT_TRUE(a && b && a->m_AnimaControl && a->m_Keys);
    EXPECT_EQ(Str(b->m_Name), "b");
    EXPECT_EQ(a->m_AnimaControl.get(), b->m_AnimaControl.get());
    EXPECT_EQ(a->m_Keys.get(), b->m_Keys.get());
    EXPECT_EQ(a->m_AnimaControl->Time, 0.25f);
    EXPECT_EQ(a->m_AnimaControl->Weight, 0.5f);
    EXPECT_EQ(a->m_AnimaControl->ClampTime, 2);
    EXPECT_EQ(a->m_Clamper.Begin, Clamper::kOsc);
    EXPECT_EQ(a->m_Clamper.End, Clamper::kLooped);
    ASSERT_EQ(a->m_Keys->m_Keys.size(), 2u);
    EXPECT_EQ(a->m_Keys->m_Keys[1].Value, 10.0f);
    ASSERT_EQ(a->m_Keys->m_Drvs.size(), 1u);

    // The one pair of tangents is used; the weight is the control's.
    float value = 0;
    a->m_AnimaControl->Time = 0.25f;
    // The call returns the control's weight and stores the curve's value. With both tangents zero
    // the cubic factor at t = 0.25 is 3*t*t - 2*t*t*t = 0.1875 - 0.03125 = 0.15625, and times 10
    // that is 1.5625. A straight line would give 2.5.
    EXPECT_EQ(a->GetValue(value), 0.5f);
    EXPECT_EQ(value, 1.5625f);

    // A count larger than the bytes left fails the load.
    Wire bad;
    bad.U32(1);
    // Control id 0 is followed by no members, so the key set's id comes right after the clamper
    // and CloneKeys.
    TrackRealWire(bad, 10, "a", 0, false, 2);
    // A thousand keys of 8 bytes each would need 8000 bytes, and only 8 follow the count.
    bad.U32(1000).Floats({0, 0});
    BinaryReader badReader(tm::make_shared<MemoryFile>(bad.bytes), factory);
    Tracks none;
    try {
        badReader.Read(none);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& ex) {
        // Offset 44 lies just behind the count: 4 bytes for the number of tracks, 4 for the track
        // id, 12 for the two strings at one byte more than their characters, 4 for the control id,
        // 12 for the clamper and CloneKeys, 4 for the set id and 4 for the count.
        EXPECT_EQ(ex.Message(), "TMCHECKM: BinaryReader: item count beyond the data at offset 44");
    }
}

}  // namespace
}  // namespace mirel::tm
