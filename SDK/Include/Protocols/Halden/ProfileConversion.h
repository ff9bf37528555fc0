#pragma once
// The back end's profile and avatar answers into the client's profile model:
//
//     for (auto data = answer->GetItemsIterator("data"); data && data->IsValid(); data->Next())
//         if (auto profile = orb::CreateProfile(data->GetItem(""), service->GetSkins())) loaded.push_back(profile);
//     profiles->Avatars = orb::CreateAvatars(avatarsAnswer);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Protocols/Halden/Profiles.h"

#include <vector>

namespace mirel::tm {
class SceneDataProvider;
}  // namespace mirel::tm

namespace mirel::orb {

// One profile from its JSON object; every key is optional. Null when the
// object (or its "id") is missing or the id is empty. A skin name that is not
// one of `skins` (when that is not empty) becomes the first of them; an empty
// one becomes "Adult".
tm::shared_ptr<Profile> CreateProfile(const tm::shared_ptr<tm::SceneDataProvider>& object,
                                      const std::vector<tm::CStringA>& skins);

// The entries of the answer's "data" list that have both an "id" and an
// "image" "url_template", in order.
std::vector<Profiles::Avatar> CreateAvatars(const tm::shared_ptr<tm::SceneDataProvider>& answer);

}  // namespace mirel::orb
