// The usage examples of the Serialization headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/Variant.h"
#include "Engine/Templates/MemberAppliers.h"
#include "FIO/VFS.h"
#include "SceneGraph/AnimaTrack.h"
#include "Serialization/BinaryReader.h"
#include "Serialization/Json.h"
#include "Serialization/JsonReader.h"
#include "Serialization/MemberFinder.h"
#include "Serialization/MemberSelector.h"
#include "Serialization/NameFinder.h"
#include "Serialization/SerializableWrapper.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <vector>

namespace mirel::examples {

// Serialization/BinaryReader.h
void BinaryReaderExample(tm::FileSystem& fileSystem, const tm::TDesC8& path, tm::IObjectsFactory& factory,
                         tm::IVariantSerializator* variantSerializator, tm::ISerializable& scene) {
    tm::BinaryReader reader(fileSystem.OpenFileInMemory(path), factory, variantSerializator);
    reader.Read(scene);
}

// Serialization/Json.h
void JsonExample(const tm::TDesC8& body) {
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    if (parser->Parse(body)) {
        tm::shared_ptr<json::Value> data = parser->GetRoot()->Get("data");
        // read the members of data
    }
}

// Serialization/JsonReader.h
void JsonReaderExample(const tm::TDesC8& body, tm::ISerializable& updates) {
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    parser->Parse(body);
    tm::EmptyObjectsFactory factory;
    tm::JsonReader reader(parser, factory);
    reader & tm::JsonReader::Named{"", updates};   // the root itself
}

// Serialization/MemberFinder.h
void MemberFinderExample(tm::ISerializable& animator) {
    float* rate = tm::FindMember<float>(animator, "AnimaControl:PlayRate");
    if (rate) *rate = 2.0f;
}

// Serialization/MemberSelector.h
void MemberSelectorExample(tm::ISerializable& object) {
    tm::variant value;
    tm::VariantMemberFinder finder("Items,2:Value", &value);
    object.Serialize(finder);
    if (finder.IsFound()) {
        // value holds a copy of the member
    }
}

// Serialization/NameFinder.h
void NameFinderExample(tm::ISerializable& element) {
    tm::tm_private::NameFinder finder;
    element.Serialize(finder);
    if (finder.m_Name) *finder.m_Name = "renamed";
}

// Serialization/SerializableWrapper.h
void SerializableWrapperExample(const tm::shared_ptr<tm::AnimaControl>& control, tm::IServiceProvider* services,
                                const tm::weak_ptr<tm::DataSource>& sources) {
    tm::SerializableWrapper<tm::AnimaControl> wrapper(*control);
    tm::ModifyVariable(wrapper, "PlayRate", "2", services, sources);
}

// Serialization/Serializator.h
// The example is itself a Serialize method, of this stand-in class.
struct Program {
    void Serialize(tm::ISerializator& s);
};
TM_TYPE_NAME("struct examples::Program", Program)

class Logo : public tm::Referenced, public tm::ISerializable {
public:
    tm::TDesC8 GetClassName() const override;
    const tm::TypeDesc* GetType() const override;
    void Serialize(tm::ISerializator& s) override;
};
TM_TYPE_NAME("class examples::Logo", Logo)

class Channel {
public:
    void Serialize(tm::ISerializator& s);

private:
    tm::CStringA m_Name;
    int32_t m_Number = 0;
    tm::shared_ptr<Logo> m_Logo;
    std::vector<Program> m_Programs;
};

void Channel::Serialize(tm::ISerializator& s) {
    s.Process(tm::MakeMember("Name", m_Name, tm::MemberFlags::Attribute));
    s.Process(tm::MakeMember("Number", m_Number, tm::MemberFlags::Attribute));
    tm::ISerializator::SerializeObject(s, tm::MakeMember("Logo", m_Logo));
    tm::ISerializator::StdContainer<std::vector<Program>> programs(m_Programs);
    s.ProcessArray(tm::MakeDescriptor("Programs", 0, "Program"), programs);
}

// Serialization/XmlReader.h
void XmlReaderExample(tm::FileSystem& fileSystem, tm::ISerializable& aliases) {
    tm::shared_ptr<tm::File> file = fileSystem.OpenFile("KeycodeAliases.xml");
    if (!file) return;  // null when the file is missing
    tm::EmptyObjectsFactory factory;
    tm::XmlReaderBase reader(*file, factory);
    tinyxml2::XMLElement* root = reader.FindFirstElement("Keys");  // throws on malformed XML
    if (root) {
        tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
        aliases.Serialize(cursor);
        cursor.ResolveReferences();
    }
}

// Serialization/XmlWriter.h
void XmlWriterExample(tm::IVariantSerializator* variantSerializator, tm::ISerializable& settings,
                      tm::FileSystem& fileSystem, const tm::TDesC8& path) {
    tm::XmlWriter writer(variantSerializator);
    tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement("Settings"));
    settings.Serialize(cursor);
    writer.WriteDeferred(cursor, variantSerializator);
    writer.Save(*fileSystem.OpenFile(path, tm::FSFilter::CreateAlways, tm::FSFilter::AccessWrite));
}

}  // namespace mirel::examples
