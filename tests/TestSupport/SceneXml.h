#pragma once
// XML round trips of scene objects for tests: write an object under a root
// element and print the document, read it back from a text, a scene root
// that holds one element written as a child named by its class, and a holder
// of one track.
//
//     SceneRoot scene;
//     scene.root = group;
//     std::string xml = WriteXml(scene, "Scene");
//     SceneRoot back;
//     ReadXml(xml, "Scene", back, factory);

#include "Core/String.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <string>

namespace mirel::tm {

inline std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Writes the object into a root element and returns the printed document.
inline std::string WriteXml(ISerializable& object, const char* root) {
    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement(root));
    object.Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    return Str(writer.Print());
}

// Objects by class name as the scene loader makes them: through the registry.
class SceneRegistryFactory final : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        object = CreateSceneGraphObject(className, baseType);
    }
};

// Reads the object from the first element named `root`, creating objects through the factory.
inline void ReadXml(const std::string& xml, const char* root, ISerializable& object, IObjectsFactory& factory) {
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory);
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader,
                                                                                  reader.FindFirstElement(root));
    object.Serialize(cursor);
    cursor.ResolveReferences();
}

// The root of a scene: one element, named by its class.
class SceneRoot final : public ISerializable {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        ISerializator::SerializeObject(
            s, MakeMember("", root, MemberFlags::ItemClassFromTag, root ? root->GetClassName() : TDesC8()));
    }
    shared_ptr<BaseSGElement> root;
};

// The holder of one track in a scene file: the element "Track", made by the
// class its "ClassName" names (and written back under its own class name).
class TrackHolder final : public ISerializable {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        ISerializator::SerializeObject(s, MakeMember("Track", track, 0, track ? track->GetClassName() : TDesC8()));
    }
    shared_ptr<IAnimaTrack> track;
};

}  // namespace mirel::tm
