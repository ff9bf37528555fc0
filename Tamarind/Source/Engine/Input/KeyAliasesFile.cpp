// Reading "KeycodeAliases.xml"; apart from the map so that users of the map
// alone do not pull the XML reader in.
#include "Core/Logger.h"
#include "Engine/Input/KeyAliases.h"
#include "FIO/VFS.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"

#include <vector>

namespace mirel::tm {

namespace {

// The root element "Keys": an array of "Key" items.
struct KeyAliasList {
    std::vector<KeyAlias> items;

    void Serialize(ISerializator& serializator) {
        ISerializator::StdContainer<std::vector<KeyAlias>> container(items);
        serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Key"), container);
    }
};

}  // namespace

void LoadKeycodeAliases(FSFilter& fileSystem) {
    const shared_ptr<File> file =
        fileSystem.OpenFile(FSFilter::OpenParams{"KeycodeAliases.xml", FSFilter::OpenExisting, FSFilter::AccessRead});
    if (!file) return;

    // Read whole before the map changes: a reader error leaves the map as it was.
    KeyAliasList list;
    {
        EmptyObjectsFactory factory;
        XmlReaderBase reader(*file, factory);
        tinyxml2::XMLElement* root = reader.FindFirstElement("Keys");
        if (!root) {
            TMLOG(LogWarning, "LoadKeycodeAliases: no Keys element in KeycodeAliases.xml");
            return;
        }
        private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
        list.Serialize(cursor);
        cursor.ResolveReferences();
    }

    KeycodeAliasMap& map = GetKeycodeAliasMap();
    for (const KeyAlias& entry : list.items) map[entry.code] = EKeyCode(entry.alias);
}

}  // namespace mirel::tm
