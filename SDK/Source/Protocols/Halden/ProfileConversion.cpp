/*
 * Converts the service's answers into the Profile object and the avatar pairs that the rest of the
 * code works with. CreateProfile insists on an id and treats the other fields as optional, filling
 * in a skin name where needed. CreateAvatars walks the "data" list and keeps the complete entries.
 */
#include "Protocols/Halden/ProfileConversion.h"

#include "Core/Logger.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "DataProvider/SceneDataProvider.h"

#include <algorithm>

namespace mirel::orb {

tm::shared_ptr<Profile> CreateProfile(const tm::shared_ptr<tm::SceneDataProvider>& object,
                                      const std::vector<tm::CStringA>& skins) {
    TMLOG(tm::LogInfo, "HaldenService::GetProfileFromDataProvider");
    tm::shared_ptr<Profile> profile = tm::make_shared<Profile>();
    if (!object) return nullptr;
    tm::DataSource& source = *object;
    source.GetStringId("id", profile->Id);
    // A profile without an id cannot be looked up later, so it is rejected before the other fields
    // are read.
    if (profile->Id.IsEmpty()) return nullptr;

    source.GetString("name", profile->Name);
    source.GetStringId("username", profile->Username);
    source.GetStringId("tracking_id", profile->TrackingId);
    source.GetInt("kids", profile->Kids);
    source.GetStringId("allowed_content", profile->AllowedContent);

    if (const tm::shared_ptr<tm::SceneDataProvider> avatar = source.GetItem("avatar")) {
        avatar->GetStringId("id", profile->AvatarId);
        if (const tm::shared_ptr<tm::SceneDataProvider> image = avatar->GetItem("image"))
            image->GetStringId("url_template", profile->AvatarUrlTemplate);
    }

    if (const tm::shared_ptr<tm::SceneDataProvider> metadata = source.GetItem("metadata")) {
        metadata->GetStringId("skin_name", profile->SkinName);
        tm::CStringA creationTime;
        metadata->GetStringId("creation_time", creationTime);
        // The time arrives as text. When it is missing the field keeps its initial value, and that
        // value then decides the profile's place when the list is sorted by creation time.
        if (!creationTime.IsEmpty()) profile->CreationTime = tm::ParseInt64(creationTime);
    }

    // A skin name outside the given list, an empty one included, is replaced by the first entry:
    // with skins "Adult" and "Kids", "Teen" becomes "Adult". An empty list means no restriction,
    // and the name stands.
    if (!skins.empty() && std::find(skins.begin(), skins.end(), profile->SkinName) == skins.end())
        profile->SkinName = skins.front();
    // Runs after the list check, so the built-in name is used only if that step left no name.
    if (profile->SkinName.IsEmpty()) profile->SkinName = "Adult";

    source.GetStringId("gender", profile->Gender);

    tm::CStringA birthdate;
    source.GetStringId("birthdate", birthdate);
    if (!birthdate.IsEmpty()) {
        profile->Birthdate = tm::UtcTime(tm::StringToUnixTime(birthdate, "%Y-%m-%d"));
        // Day, month and year are taken from the parsed UTC time and not cut from the text, so
        // they agree with Birthdate.
        const tm::UtcDateTime date = profile->Birthdate.ToUtcDateTime();
        profile->BirthDay = date.day;
        profile->BirthMonth = date.month;
        profile->BirthYear = date.year;
    }
    return profile;
}

std::vector<Profiles::Avatar> CreateAvatars(const tm::shared_ptr<tm::SceneDataProvider>& answer) {
    std::vector<Profiles::Avatar> avatars;
    if (!answer) return avatars;
    const tm::shared_ptr<tm::SceneDataIterator> data = answer->FindItemsIterator("data");
    if (!data) return avatars;
    for (; data->IsValid(); data->Next()) {
        const tm::shared_ptr<tm::SceneDataProvider> item = data->GetItem("");
        if (!item) continue;
        tm::CStringA id, urlTemplate;
        item->GetStringId("id", id);
        if (const tm::shared_ptr<tm::SceneDataProvider> image = item->GetItem("image"))
            image->GetStringId("url_template", urlTemplate);
        // An avatar needs both parts: the id to be recognised on a profile and the template to be
        // displayed. The pair's order, id first, is what Profiles::AssignAvatars relies on.
        if (!id.IsEmpty() && !urlTemplate.IsEmpty()) avatars.emplace_back(id, urlTemplate);
    }
    return avatars;
}

}  // namespace mirel::orb
