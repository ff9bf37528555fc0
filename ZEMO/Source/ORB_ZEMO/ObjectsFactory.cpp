/*
 * Turns a class name into a new object by trying a chain of sources, where the first that knows
 * the name wins. The engine is asked first, then a fixed table of names and creation functions,
 * then names that count only when a data provider is requested, and last the background styles and
 * star particles. A name that no source knows leaves the caller's pointer null. The small members
 * of the two TV-guide classes, which the table can also create, follow at the end.
 */
#include "ORB_ZEMO/ObjectsFactory.h"

#include "Core/Logger.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "ORB_ZEMO/Controls/LiveStringSequence.h"
#include "ORB_ZEMO/Controls/LiveVolumeBox.h"
#include "ORB_ZEMO/Controls/SmartRectangle.h"
#include "ORB_ZEMO/Controls/ThumbnailSequence.h"
#include "ORB_ZEMO/Controls/ZEMONavigationCtrl.h"
#include "ORB_ZEMO/Controls/ZEMOVideoTrack.h"
#include "ORB_ZEMO/Controls/ZEMOWebImageSequence.h"
#include "ORB_ZEMO/Player/Background.h"
#include "ORB_ZEMO/Player/StarParticles.h"
#include "ORB_ZEMO/StateMachine.h"
#include "ORB_ZEMO/TVGuide/HaldenTVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"

#include <iterator>

namespace mirel::zemo {

namespace {

struct ClassRow {
    const char* name;
    // A plain function pointer is enough, because creation through the table needs neither
    // arguments nor the factory's services.
    tm::shared_ptr<tm::Referenced> (*create)();
};

// Each call makes a fresh object, owned by the returned pointer. T must be constructible without
// arguments; TVGuideMenuSpore qualifies because both of its constructor parameters have defaults.
template <class T>
tm::shared_ptr<tm::Referenced> Make() {
    return tm::shared_ptr<tm::Referenced>(new T());
}

// The application's classes, compared in this order. The classes of the
// TV-guide screens and the other screen elements enter their rows here, in the
// table's order: "HaldenTVGuideMenuSpore", "ZEMOWebImageSequence",
// "ZEMOTimeLineCtrl", "ZEMOTVGuideCtrl", "ZEMOVideoTrack",
// "ZEMONavigationCtrl", "LiveStringSequence", "SmartRectangle",
// "ThumbnailSequence", "SlideShow", "LiveVolumeBox".
const ClassRow kClasses[] = {
    {"HaldenTVGuideMenuSpore", &Make<HaldenTVGuideMenuSpore>},
    {"TVGuideTransitionEffectFactory", &Make<TVGuideTransitionEffectFactory>},
    {"TVGuideMenuSpore", &Make<TVGuideMenuSpore>},
    {"ZEMOWebImageSequence", &Make<ZEMOWebImageSequence>},
    {"ZEMOTimeLineCtrl", &Make<ZEMOTimeLineCtrl>},
    {"ZEMOTVGuideCtrl", &Make<ZEMOTVGuideCtrl>},
    {"ZEMOVideoTrack", &Make<ZEMOVideoTrack>},
    {"ZEMONavigationCtrl", &Make<ZEMONavigationCtrl>},
    {"LiveStringSequence", &Make<LiveStringSequence>},
    {"SmartRectangle", &Make<tm::SmartRectangle>},
    {"ThumbnailSequence", &Make<ThumbnailSequence>},
    {"SlideShow", &Make<SlideShow>},
    {"LiveVolumeBox", &Make<LiveVolumeBox>},
};

// Serves both request names. The total's id is set and the web service resolved before the page is
// handed out, so the caller never receives a half-prepared provider.
tm::shared_ptr<tm::Referenced> MakeRequestPage(tm::IServiceProvider* services) {
    tm::shared_ptr<orb::WebServiceRequestPageProvider> page(new orb::WebServiceRequestPageProvider());
    page->m_TotalId = "Total";
    page->ResolveWebService(services);
    return page;
}

}  // namespace

void ObjectsFactory::Create(tm::shared_ptr<tm::Referenced>& object, const tm::TDesC8& className,
                            const tm::TypeDesc* baseType) {
    // This overwrites whatever the caller's pointer held. A table row whose name the engine also
    // knows is never reached.
    object = tm::CreateObjectByClassName(className, baseType, m_Services);
    if (object) return;
    for (const ClassRow& row : kClasses) {
        if (className == tm::TDesC8(row.name)) {
            object = row.create();
            return;
        }
    }
    // The type descriptors are compared as pointers, so only a request for exactly
    // SceneDataProvider enters here. "StateMachine" asked for under another type goes on to the
    // background styles.
    if (baseType == tm::TypeOf<tm::SceneDataProvider>()) {
        if (className == tm::TDesC8("WebServiceRequestPage") || className == tm::TDesC8("WebServiceRequestFuture")) {
            object = MakeRequestPage(m_Services);
            return;
        }
        if (className == tm::TDesC8("StateMachine")) {
            object = tm::shared_ptr<tm::Referenced>(new tm::StateMachine());
            return;
        }
    }
    object = BackgroundStyle::Create(baseType, className, m_Services);
    if (!object) object = CreateStarParticles(className, m_Services);
}

// ---- TVGuideMenuSpore ----

TVGuideMenuSpore::~TVGuideMenuSpore() = default;

const tm::TypeDesc* TVGuideMenuSpore::GetType() const { return tm::TypeOf<TVGuideMenuSpore>(); }

// The inherited component state goes first and the two attributes after it; keep that order and
// the attribute names in step with stored menu stacks.
void TVGuideMenuSpore::Serialize(tm::ISerializator& serializator) {
    SerializeComponents(serializator);
    serializator.Process(tm::MakeMember("VideoTilesSource", m_VideoTilesSource, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("CurrentChannelId", m_CurrentChannelId, tm::MemberFlags::Attribute));
}

// ---- TVGuideTransitionEffectFactory ----

TVGuideTransitionEffectFactory::~TVGuideTransitionEffectFactory() = default;

const tm::TypeDesc* TVGuideTransitionEffectFactory::GetType() const {
    return tm::TypeOf<TVGuideTransitionEffectFactory>();
}

}  // namespace mirel::zemo
