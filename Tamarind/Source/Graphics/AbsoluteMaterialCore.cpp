/*
 * Describes materials as a tree of platforms, each with blend settings, parameters, uniform values
 * and modes, and maps that tree to XML. The Serialize methods state the layout once for the
 * serializator they are given, each object passing its nested lists on. Load opens the file named
 * by a description's source, points a cursor at its Material element and runs the same Serialize
 * on it.
 */
#include "Graphics/AbsoluteMaterialCore.h"

#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "Graphics/UniformFactory.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"

#include <tinyxml2.h>

namespace mirel::tm {

namespace {

// A platform's blend mode is left out when it is 0 ("None").
TDesC8 WrittenBlendMode(int32_t mode) { return mode ? BlendModeToText(mode) : TDesC8(); }

// Every child element of the current one is a parameter.
void SerializeParameters(ISerializator& serializator, const TDesC8& name,
                         std::vector<AbsoluteMaterialCore::Parameter>& parameters) {
    ISerializator::StdContainer<std::vector<AbsoluteMaterialCore::Parameter>> items(parameters);
    serializator.ProcessArray(MakeDescriptor(name), items);
}

}  // namespace

// ---- Transparency ----

Transparency::~Transparency() = default;

const TypeDesc* Transparency::GetType() const { return TypeOf<Transparency>(); }

void Transparency::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("BlendEnable", BlendEnable, MemberFlags::Attribute));
    // The factors pass through text converters, so the data holds names rather than numbers.
    serializator.Process(
        MakeEnumMember("SrcFactor", SrcFactor, &SrcFactorToText, &SrcFactorFromText, MemberFlags::Attribute));
    serializator.Process(
        MakeEnumMember("DstFactor", DstFactor, &DstFactorToText, &DstFactorFromText, MemberFlags::Attribute));
}

// ---- AbsoluteMaterialCore ----

void AbsoluteMaterialCore::Parameter::Serialize(ISerializator& serializator) {
    // Handed over as one name and value pair, not as two named members.
    ISerializator::Node node{&Name, &Value};
    serializator.Process(node);
}

void AbsoluteMaterialCore::Mode::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    // The empty name means the parameters are the mode's own child elements; a platform passes
    // "Property" instead.
    SerializeParameters(serializator, TDesC8(), Parameters);
}

AbsoluteMaterialCore::Platform::~Platform() = default;

const TypeDesc* AbsoluteMaterialCore::Platform::GetType() const { return TypeOf<Platform>(); }

void AbsoluteMaterialCore::Platform::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Configuration", Configuration, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    // WrittenBlendMode turns 0 into empty text, which SkipEmpty then drops.
    serializator.Process(
        MakeEnumMember("Transparent", Transparent, &WrittenBlendMode, &BlendModeFromText, MemberFlags::SkipEmpty));
    ISerializator::SerializeObject(serializator, MakeMember("TransparencyExt", TransparencyExt),
                                   &ISerializator::CreateInstance<Transparency>);
    SerializeParameters(serializator, "Property", Property);
    ISerializator::StdContainer<std::vector<SupportedUniform>> uniforms(UniformValues);
    serializator.ProcessArray(MakeDescriptor("UniformValues"), uniforms);
    ISerializator::StdContainer<std::vector<Mode>> modes(Modes);
    // The list itself has no name, only its "Mode" items do.
    serializator.ProcessArray(MakeDescriptor("", 0, "Mode"), modes);
}

AbsoluteMaterialCore::~AbsoluteMaterialCore() = default;

// 20 is the length of the text and must change with it.
TDesC8 AbsoluteMaterialCore::GetClassName() const { return TDesC8("AbsoluteMaterialCore", 20); }

const TypeDesc* AbsoluteMaterialCore::GetType() const { return TypeOf<AbsoluteMaterialCore>(); }

void AbsoluteMaterialCore::Serialize(ISerializator& serializator) {
    // Has to come first: when reading, this fills m_Source, and the next line decides by it
    // whether platforms follow.
    serializator.Process(MakeMember("Source", m_Source, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    if (!m_Source.IsEmpty()) return;  // a reference to a file: its platforms are there
    ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<Platform>>> platforms(m_Platforms);
    serializator.ProcessArray(MakeDescriptor("", 0, "Platform"), platforms);
}

void AbsoluteMaterialCore::Load(AbsoluteMaterialCore& description, FSFilter& fileSystem) {
    // A copy, because m_Source is emptied below and put back from it.
    const CStringA path = description.m_Source;
    const shared_ptr<File> file = fileSystem.OpenFile(path.Des());
    EmptyObjectsFactory factory;
    XmlReaderBase reader(*file, factory);
    tinyxml2::XMLElement* root = reader.FindFirstElement("Material");
    // Cleared before the root is checked, so a file without a Material element leaves no platforms
    // from an earlier load.
    description.m_Platforms.clear();
    if (!root) {
        TMLOG(LogError, "Material description without a Material element: ", path);
        return;
    }
    // Read with an empty source, so that only a "Source" in the file suppresses the platforms.
    struct SourceRestorer {
        // Restores the path however the function is left from here on. It holds references, so
        // path must be declared before it and outlive it.
        AbsoluteMaterialCore& description;
        const CStringA& path;
        ~SourceRestorer() { description.m_Source = path; }
    } restorer{description, path};
    // If the old source stayed set, Serialize would return before the platforms unless the file
    // replaced it. A "Source" found in the file is not followed: the platforms stay empty and the
    // restorer puts the original path back.
    description.m_Source = CStringA();
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
    description.Serialize(cursor);
    // Runs after the whole tree has been read.
    cursor.ResolveReferences();
}

}  // namespace mirel::tm
