#pragma once
// The content filter: two lists the operator may ship in the settings folder,
// one keyed by channel identifiers and one by VOD identifiers. The application
// loads it when it sets up its network services and hands it to the back-end
// service client, which decides what the values mean.
//
// File form:
//     <ContentFilter>
//       <Channels><Channel Key="7" Value="0"/></Channels>
//       <VODs><VOD Key="m-12" Value="1"/></VODs>
//     </ContentFilter>

#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>
#include <map>

namespace mirel::tm {
class FSFilter;
class ISerializator;
}  // namespace mirel::tm

namespace mirel::orb {

class ContentFilter : public tm::Referenced {
public:
    using Entries = std::map<tm::CStringA, int32_t>;

    // Reads the filter from the file; a missing file logs and gives an empty
    // filter, never null. A file that is not XML throws the reader's tm::Exception.
    static tm::shared_ptr<ContentFilter> Load(tm::FSFilter& fileSystem, const tm::TDesC8& fileName);

    // "Channels" of "Channel" and "VODs" of "VOD" entries, each with the
    // attributes "Key" and "Value"; a key listed twice keeps its last value.
    void Serialize(tm::ISerializator& serializator);

    const Entries& GetChannels() const noexcept { return channels; }
    const Entries& GetVODs() const noexcept { return VODs; }

    Entries channels;
    Entries VODs;
};

}  // namespace mirel::orb
