/*
 * Reads the channel and VOD filter lists from an XML file into a ContentFilter. Load opens the
 * file and finds the root element, and Serialize maps the two sections to the two maps.
 */
#include "Protocols/Interfaces/ContentFilter.h"

#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"

namespace mirel::orb {

tm::shared_ptr<ContentFilter> ContentFilter::Load(tm::FSFilter& fileSystem, const tm::TDesC8& fileName) {
    // Created first, so a missing file yields an empty filter and not null; callers need no null
    // check.
    tm::shared_ptr<ContentFilter> filter = tm::make_shared<ContentFilter>();
    tm::shared_ptr<tm::FileInMemory> file;
    if (fileSystem.Exists(fileName)) file = fileSystem.OpenFileInMemory(fileName);
    if (!file) {
        TMLOG(tm::LogInfo, "ContentFilter::Load: file not found");
        return filter;
    }
    const uint8_t* data = file->GetData();
    // The view does not own the text, so `file` has to stay alive until reading ends. Null data
    // becomes an empty text.
    const tm::TDesC8 text(reinterpret_cast<const char*>(data), data ? int32_t(file->GetSize()) : 0);
    tm::EmptyObjectsFactory factory;
    tm::XmlReaderBase reader(text, factory);
    // Without this root element the filter stays empty.
    if (tinyxml2::XMLElement* root = reader.FindFirstElement("ContentFilter")) {
        tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
        filter->Serialize(cursor);
        cursor.ResolveReferences();
    }
    return filter;
}

void ContentFilter::Serialize(tm::ISerializator& serializator) {
    // The adapter refers to the member map, so entries read through it land in the filter.
    tm::ISerializator::StdMap<Entries> channelEntries(channels);
    serializator.ProcessArray(tm::MakeDescriptor("Channels", 0, "Channel"), channelEntries);
    tm::ISerializator::StdMap<Entries> vodEntries(VODs);
    serializator.ProcessArray(tm::MakeDescriptor("VODs", 0, "VOD"), vodEntries);
}

}  // namespace mirel::orb
