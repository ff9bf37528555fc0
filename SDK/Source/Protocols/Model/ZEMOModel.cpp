#include "Protocols/Model/ZEMOModel.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Protocols/Model/Channel.h"

namespace mirel::orb {

ZEMOModel::ZEMOModel() = default;

ZEMOModel::~ZEMOModel() = default;

void ZEMOModel::KeepEpgService(tm::shared_ptr<IChannelEpg> epg) {
    m_EpgService = std::move(epg);
    // The old registration dies here and is pruned at the next notification.
    m_OwnRegistration = AddListener(tm::MakeWeakMemberFunctor(this, &ZEMOModel::UpdateEpgChannels));
}

void ZEMOModel::UpdateEpgChannels() {
    if (m_EpgService) m_EpgService->UpdateChannels(Channels);
}

tm::shared_ptr<Channel> ZEMOModel::FindChannel(const tm::TDesC8& key) const {
    // Both keys of a channel are tested before the next channel.
    for (const tm::shared_ptr<Channel>& channel : Channels)
        if (channel && (channel->Id == key || channel->Slug == key)) return channel;
    return nullptr;
}

tm::shared_ptr<Channel> ZEMOModel::GetChannelByDesc(const tm::TDesC8& descriptor) const {
    const tm::SplitResult parts = tm::Split(descriptor, ':');
    if (parts.head != tm::TDesC8("Channel")) return nullptr;
    for (const tm::shared_ptr<Channel>& channel : Channels)
        if (channel && channel->Id == parts.tail) return channel;
    TMLOG(tm::LogError, "ZEMOModel::GetChannelByDesc: failed to find channel with id=", parts.tail);
    return nullptr;
}

tm::shared_ptr<ZEMOModel::FunctorPointer> ZEMOModel::AddListener(tm::Functor functor) {
    tm::shared_ptr<FunctorPointer> pointer = tm::make_shared<FunctorPointer>(std::move(functor));
    m_Listeners.push_back(Listener{tm::weak_ptr<FunctorPointer>(pointer)});
    ++m_ListenerCount;
    return pointer;
}

void ZEMOModel::NotifyListeners() {
    // Ends this walk however the loop is left; a listener may have released
    // the model, and then nothing of it is touched.
    struct Walk {
        explicit Walk(ZEMOModel* model) : self(model) { ++model->m_Walks; }
        ~Walk() {
            if (ZEMOModel* model = self.get()) {
                --model->m_Walks;
                model->Sweep();
            }
        }
        const tm::weak_ptr<ZEMOModel> self;
    } walk(this);
    for (auto it = m_Listeners.begin(); it != m_Listeners.end(); ++it) {
        if (it->unlinked) continue;
        // The functor is copied out, so its owner may drop the registration during the call.
        const FunctorPointer* pointer = it->pointer.get();
        const tm::Functor functor = pointer ? pointer->functor : nullptr;
        if (!functor) {
            it->unlinked = true;
            --m_ListenerCount;
            continue;
        }
        functor();
        if (walk.self.expired() || m_ListenerCount == 0) return;
    }
}

void ZEMOModel::Sweep() {
    if (m_Walks > 0) return;
    m_Listeners.remove_if([](const Listener& listener) { return listener.unlinked; });
}

}  // namespace mirel::orb
