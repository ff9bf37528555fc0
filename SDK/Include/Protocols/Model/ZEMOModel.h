#pragma once
// orb::ZEMOModel: the application's one current channel list, shared by every
// screen, with two lookups over it and the listeners told when the channel
// data has been reloaded. The application offers it under TypeOf<orb::ZEMOModel*>().
//
//     m_ChannelsChanged = model->AddListener(tm::MakeWeakMemberFunctor(this, &Guide::OnChannels));
//     model->Channels.swap(loaded);   // the channel loader
//     model->NotifyListeners();       // the cache reloader
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "Protocols/Interfaces/ChannelEpg.h"

#include <cstdint>
#include <list>
#include <type_traits>
#include <vector>

namespace mirel::orb {

class AbsoluteEpgService;
class Channel;

class ZEMOModel : public tm::WeakReferenced {
public:
    // One registration: stays registered while its owner keeps it.
    class FunctorPointer : public tm::WeakReferenced {
    public:
        explicit FunctorPointer(tm::Functor functor) : functor(std::move(functor)) {}
        tm::Functor functor;
    };

    ZEMOModel();
    ~ZEMOModel() override;

    // The first channel in list order whose Id, or else Slug, is `key`.
    tm::shared_ptr<Channel> FindChannel(const tm::TDesC8& key) const;
    // "Channel:<id>": the first channel with that Id; an unknown id is logged.
    // Any other kind gives none.
    tm::shared_ptr<Channel> GetChannelByDesc(const tm::TDesC8& descriptor) const;

    // Registers `functor` at the end of the listener list; the caller keeps
    // the returned pointer to stay registered.
    tm::shared_ptr<FunctorPointer> AddListener(tm::Functor functor);
    // Calls the live listeners in registration order, unlinking the dropped
    // ones; stops when a listener leaves the list empty.
    void NotifyListeners();
    // Keeps the EPG service and registers, in place of an earlier one, the
    // model's own listener that hands it the channel list at each
    // notification; nothing is handed over at once. The service is
    // orb::AbsoluteEpgService, of a library above this one: the model holds it
    // by its face orb::IChannelEpg, and these two compile in the caller, which
    // knows the class. GetEpgService answers null when the kept service is
    // not a Service.
    template <class Service = AbsoluteEpgService>
    void SetEpgService(std::type_identity_t<tm::shared_ptr<Service>> epg) {
        KeepEpgService(std::move(epg));
    }
    template <class Service = AbsoluteEpgService>
    tm::shared_ptr<Service> GetEpgService() const {
        return tm::dynamic_pointer_cast<Service>(m_EpgService);
    }

    // Registrations in the list, dropped ones not yet unlinked included.
    int32_t GetListenerCount() const noexcept { return m_ListenerCount; }

    // The current channel list in the back end's order; the channel loader swaps a new one in.
    std::vector<tm::shared_ptr<Channel>> Channels;
    // The span the EPG covers; an end not after the start means unknown.
    tm::UtcTime EpgPeriodStart{0};
    tm::UtcTime EpgPeriodEnd{0};

private:
    struct Listener {
        tm::weak_ptr<FunctorPointer> pointer;
        bool unlinked = false;
    };
    // Unlinked entries stay in place while a walk is running (a listener may
    // notify again) and are erased once the outermost walk ends.
    void Sweep();
    // The model's own listener: the channel list to the EPG service.
    void UpdateEpgChannels();
    void KeepEpgService(tm::shared_ptr<IChannelEpg> epg);

    tm::shared_ptr<IChannelEpg> m_EpgService;
    tm::shared_ptr<FunctorPointer> m_OwnRegistration;

    std::list<Listener> m_Listeners;
    int32_t m_ListenerCount = 0;
    int32_t m_Walks = 0;
};
TM_TYPE_NAME("class orb::ZEMOModel", ZEMOModel)
TM_TYPE_NAME("class orb::ZEMOModel::FunctorPointer", ZEMOModel::FunctorPointer)

}  // namespace mirel::orb
