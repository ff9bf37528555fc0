// The engine's rows "CentricTransform" and "VariantTrack": their file forms,
// read by the plain reader and by the scene loader's cursor.

#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "Graphics/MaterialVariantSerializator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/VariantTrack.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <tinyxml2.h>

namespace mirel::tm {
namespace {

// Hands a reader's request straight to the name lookup, without an EngineObjectsFactory in
// between. The assignment also clears object when the lookup finds nothing.
class EngineFactory final : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        object = CreateObjectByClassName(className, baseType);
    }
};

// Checks the state of freshly created objects, the separation of the two bases, and then what
// cloning and copying carry over.
TEST(TransformAndTrackRecordsTest, RowsCreateTheirClassesUnderTheirBasesOnly) {
    auto centric = dynamic_pointer_cast<CentricTransform>(
        CreateObjectByClassName("CentricTransform", TypeOf<BaseSGElement>()));
    ASSERT_NE(centric, nullptr);
    // The default 4 is center_center in the table of the next test.
    EXPECT_EQ(centric->m_Align, 4);
    EXPECT_EQ(centric->m_Local, TMatrix4<float>::Identity());
    EXPECT_EQ(centric->GetClassName(), TDesC8("CentricTransform"));
    auto track = dynamic_pointer_cast<VariantTrack>(CreateObjectByClassName("VariantTrack", TypeOf<IAnimaTrack>()));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->m_Keys, nullptr);
    // A track without keys starts with its cursor at 1, not 0.
    EXPECT_EQ(track->m_Cursor, 1u);
    EXPECT_EQ(CreateObjectByClassName("VariantTrack", TypeOf<BaseSGElement>()), nullptr);
    EXPECT_EQ(CreateObjectByClassName("CentricTransform", TypeOf<IAnimaTrack>()), nullptr);
    // Clones and copies keep Align; a clone has clones of the children, a copy shares them.
    centric->m_Align = 7;
    centric->m_Local.m[12] = 5.0f;
    centric->AddChild(Group::Create());
    CloneController controller;
    auto clone = dynamic_pointer_cast<CentricTransform>(controller.CloneScene(centric));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->m_Align, 7);
    EXPECT_EQ(clone->m_Local.m[12], 5.0f);
    ASSERT_EQ(clone->m_Children.size(), 1u);
    // Compares addresses: the clone must own a different child object, whereas the copy further
    // down must hold the same one.
    EXPECT_NE(clone->m_Children[0], centric->m_Children[0]);
    auto copy = dynamic_pointer_cast<CentricTransform>(centric->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_Align, 7);
    EXPECT_EQ(copy->m_Children[0], centric->m_Children[0]);
}

// The value is three times the column plus the row, with left, center, right and top, center,
// bottom counted from 0. So 7 is 3 * 2 + 1, right_center, and its anchor is 1 across and 0.5 down.
TEST(TransformAndTrackRecordsTest, AlignTextsAndAnchors) {
    const struct {
        int32_t value;
        const char* text;
        float fx, fy;
    } rows[] = {{0, "left_top", 0, 0},        {1, "left_center", 0, 0.5f},     {2, "left_bottom", 0, 1},
                {3, "center_top", 0.5f, 0},   {4, "center_center", 0.5f, 0.5f}, {5, "center_bottom", 0.5f, 1},
                {6, "right_top", 1, 0},       {7, "right_center", 1, 0.5f},    {8, "right_bottom", 1, 1}};
    EngineFactory factory;
    for (const auto& row : rows) {
        CentricTransform written;
        written.m_Align = row.value;
        const std::string xml = WriteXml(written, "T");
        // The leading blank and the closing quote make the search match the whole attribute, not a
        // part of a longer name or value.
        EXPECT_NE(xml.find(std::string(" Align=\"") + row.text + "\""), std::string::npos) << xml;
        CentricTransform read;
        // No row uses -1, so the expected value can come only from the text that is read, even for
        // 4, the default.
        read.m_Align = -1;
        ReadXml(xml, "T", read, factory);
        EXPECT_EQ(read.m_Align, row.value) << row.text;
        const TVec3<float> anchor = read.GetAnchor();
        // The third component of the anchor is 1 in each case, including the fallback for unknown
        // values.
        EXPECT_EQ(anchor, TVec3<float>(row.fx, row.fy, 1.0f)) << row.text;
    }
    // Any other value: the centre, and no attribute.
    CentricTransform odd;
    // Writing leaves the attribute out for a value without a text, so such a value does not
    // survive a round trip: a new object reading that file keeps its default 4.
    odd.m_Align = 42;
    EXPECT_EQ(odd.GetAnchor(), TVec3<float>(0.5f, 0.5f, 1.0f));
    EXPECT_EQ(WriteXml(odd, "T").find("Align"), std::string::npos);
    // Any other text reads as 4; a missing attribute keeps the value.
    for (const char* text : {"Center_Center", "left", ""}) {
        CentricTransform read;
        // Begins at 0 so that a result of 4 proves the fallback ran and is not just the default.
        // Center_Center also shows that case matters, and the last text shows that an empty
        // attribute differs from a missing one.
        read.m_Align = 0;
        ReadXml(std::string("<T Align=\"") + text + "\"/>", "T", read, factory);
        EXPECT_EQ(read.m_Align, 4) << text;
    }
    CentricTransform kept;
    kept.m_Align = 2;
    ReadXml("<T/>", "T", kept, factory);
    EXPECT_EQ(kept.m_Align, 2);
}

// The loader's part, unused here.
class NoCustomObjects final : public IGuiCustomObjectFactory {
public:
    bool CreateObject(GuiXmlCursor&, const TDesC8&, ISerializator::ObjectHolder&) override { return false; }
    void ResolveFunctorMember(const TDesC8&, Functor&) override {}
    void ReadTextObject(const TDesC8&, IStringMappedObject&) override {}
    void ResolveMaterialMember(const TDesC8&, IStringMappedObject&) override {}
};

// Reads one Align text through the scene loader's cursor and returns the stored value. The flags
// are the only input besides the text: the callers pass 0 for left to right and 1 for right to
// left.
int32_t ReadAlign(const char* text, int32_t layoutFlags) {
    const std::string xml = std::string("<T Align=\"") + text + "\"/>";
    EngineFactory factory;
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory);
    LoadServices services;
    GuiConversionState state(&services, weak_ptr<DataSource>());
    // Set before the cursor is built and used, since the swap of sides happens while the attribute
    // is read.
    state.LayoutFlags = layoutFlags;
    NoCustomObjects custom;
    GuiXmlCursor cursor(reader, reader.FindFirstElement("T"), state, custom);
    CentricTransform transform;
    transform.Serialize(cursor);
    return transform.m_Align;
}

// Mirroring exchanges columns 0 and 2 and keeps the row: left_bottom goes from 0 * 3 + 2 = 2 to 2
// * 3 + 2 = 8. The middle column stays as it is, and so does the fallback 4 for an unknown text,
// which lies in that column.
TEST(TransformAndTrackRecordsTest, RightToLeftSkinsSwapLeftAndRight) {
    const struct {
        const char* text;
        int32_t leftToRight, rightToLeft;
    } rows[] = {{"left_top", 0, 6},      {"left_bottom", 2, 8},     {"right_center", 7, 1},
                {"right_bottom", 8, 2},  {"center_top", 3, 3},      {"center_bottom", 5, 5},
                {"bogus", 4, 4}};
    for (const auto& row : rows) {
        EXPECT_EQ(ReadAlign(row.text, 0), row.leftToRight) << row.text;
        EXPECT_EQ(ReadAlign(row.text, 1), row.rightToLeft) << row.text;
    }
}

// A track named by its class, as a scene file holds it.
class TrackRoot final : public ISerializable {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    // When writing, the track's class name is passed along to become the element's tag. When
    // reading, track is still null, so the name is empty and the class is taken from the tag found
    // in the file.
    void Serialize(ISerializator& s) override {
        ISerializator::SerializeObject(
            s, MakeMember("", track, MemberFlags::ItemClassFromTag, track ? track->GetClassName() : TDesC8()));
    }
    // Declared as the interface, so a read asks the factory for the tag's name under IAnimaTrack,
    // the base where VariantTrack is listed.
    shared_ptr<IAnimaTrack> track;
};

// Returns the document text for root. The order matters: the root element must exist before the
// cursor, and WriteDeferred has to run after Serialize and before Print, or what was put off would
// be missing from the text.
std::string Written(TrackRoot& root, IVariantSerializator& variants) {
    XmlWriter writer(&variants);
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Scene"));
    root.Serialize(cursor);
    writer.WriteDeferred(cursor, &variants);
    return Str(writer.Print());
}

// Builds a track by hand, compares its text in full, then reads that text back and writes it
// again.
TEST(TransformAndTrackRecordsTest, VariantTrackFileForm) {
    shared_ptr<VariantTrack> track(new VariantTrack(AnimaControl::Create()));
    track->m_Name = "tint";
    track->m_Keys = KeyFrames<variant>::Create();
    // The colours are distinct 32-bit values, so exchanged keys or channels would show.
    // 0xFF0000FF, for instance, must appear as Color:ff0000ff, eight lower-case digits in the same
    // order.
    track->m_Keys->m_Keys = {{0.0f, variant(Color(0xFF0000FFu))}, {1.5f, variant(Color(0xFFFF0000u))}};
    // A single entry accompanies the two keys. Its two variants are written as the Begin and End
    // attributes of one Drv element.
    track->m_Keys->m_Drvs = {{variant(Color(0xFF00FF00u)), variant(Color(0xFF00FF00u))}};
    TrackRoot root;
    root.track = track;
    shared_ptr<MaterialVariantSerializator> variants(new MaterialVariantSerializator());
    const std::string xml = Written(root, *variants);
    // An exact comparison also fixes the order of attributes, the indentation and the number
    // style: times appear as 0.0 while Weight and PlayRate appear as 1.
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Scene>\n"
              "    <VariantTrack Name=\"tint\" Begin=\"const\" End=\"const\" CloneKeys=\"0\">\n"
              "        <AnimaControl Time=\"0.0\" Enabled=\"1\" Weight=\"1\" PlayRate=\"1\" TimeBegin=\"0.0\" "
              "TimeEnd=\"0.0\" ClampTime=\"2\" EnableClone=\"1\"/>\n"
              "        <Keys>\n"
              "            <Keys ArraySize=\"2\">\n"
              "                <Key Key=\"0.0\" Value=\"Color:ff0000ff\"/>\n"
              "                <Key Key=\"1.5\" Value=\"Color:ffff0000\"/>\n"
              "            </Keys>\n"
              "            <Drvs ArraySize=\"1\">\n"
              "                <Drv Begin=\"Color:ff00ff00\" End=\"Color:ff00ff00\"/>\n"
              "            </Drvs>\n"
              "        </Keys>\n"
              "    </VariantTrack>\n"
              "</Scene>\n");

    EngineFactory factory;
    // The reader gets the same variant serializator as the writer, since the Color texts must be
    // turned back into variants.
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory, TDesC8(), variants.get());
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader,
                                                                                  reader.FindFirstElement("Scene"));
    TrackRoot back;
    back.Serialize(cursor);
    // Called after Serialize, once the objects that references could point to have been read.
    cursor.ResolveReferences();
    auto read = dynamic_pointer_cast<VariantTrack>(back.track);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->m_Keys, nullptr);
    ASSERT_EQ(read->m_Keys->m_Keys.size(), 2u);
    EXPECT_EQ(VariantTrack::ColorOf(read->m_Keys->m_Keys[1].Value).value, 0xFFFF0000u);
    // Writing the result again covers the fields not compared one by one, such as the name, the
    // control and the Drvs entry.
    EXPECT_EQ(Written(back, *variants), xml);

}

}  // namespace
}  // namespace mirel::tm
