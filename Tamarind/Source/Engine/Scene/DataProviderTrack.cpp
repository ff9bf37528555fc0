/*
 * Feeds animation values from a data provider, either by looking up a path or by evaluating an
 * expression. Start resolves the calculator and the provider; the GetValue overloads then go
 * through ReadValue, which follows links to other tracks to find the provider in effect and writes
 * a value only if the lookup or calculation succeeds. Cloning takes a second step: a copied track
 * still links to the original tracks, so a service shared by the clones records pairs of original
 * and copy and redirects those links, finishing the late ones in AfterClone.
 */
#include "Engine/Scene/DataProviderTrack.h"

#include "Core/ServiceProvider.h"
#include "Core/Variant.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProviderPath.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueConversions.h"

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;

// The data model's path lookup for each facet type.
bool FindTyped(DataSource& source, const TDesC8& path, float& out) { return source.FindReal(path, out); }
bool FindTyped(DataSource& source, const TDesC8& path, CString& out) { return source.FindString(path, out); }
bool FindTyped(DataSource& source, const TDesC8& path, CStringA& out) { return source.FindStringId(path, out); }
bool FindTyped(DataSource& source, const TDesC8& path, Color& out) { return source.FindColor(path, out); }

}  // namespace

// ---- DataProviderTrack ----

DataProviderTrack::DataProviderTrack() : IAnimaTrack(AnimaControl::Create()) {}

DataProviderTrack::DataProviderTrack(const DataProviderTrack& other) = default;

DataProviderTrack::~DataProviderTrack() = default;

bool DataProviderTrack::HasValue() { return m_Valid != 0; }

// Must run before a track with an expression is read, since this is where m_Calculator is filled
// in.
void DataProviderTrack::Start(IServiceProvider* services) {
    const bool expression = !m_DataSourceId.IsEmpty() && m_DataSourceId[0] == '?';
    // The "?" form of DataSourceId evaluates with the calculator too.
    if (!m_Calculate.IsEmpty() || (expression && !m_DataSource))
        m_Calculator = shared_ptr<CalculatorService>(FindService<CalculatorService>(services));
    // An inline data source, or one found by an earlier Start, stays.
    if (m_DataSource || m_DataSourceId.IsEmpty()) return;

    const weak_ptr<DataSource> environment(FindService<DataSource>(services));
    // For "?name" the text passed on is "name"; this step depends on the calculator fetched above.
    if (expression) {
        // The calculator reads the expression after the mark.
        const variant result = Calculate(m_Calculator, environment, m_DataSourceId.Des().Mid(1));
        m_DataSource = shared_ptr<SceneDataProvider>(tm_private::HeldProvider(result));
        return;
    }
    ProviderPathContext context{shared_ptr<SceneDataProvider>(FindService<SceneDataProvider>(services)), environment,
                                m_Calculator};
    ResolveDataProvider(m_DataSourceId.Des(), m_DataSource, context);
}

void DataProviderTrack::OnCloned(CloneController& controller, const IAnimaTrack& source) {
    // One service is shared by the clones made through the same controller, because a link can be
    // redirected only if both tracks are recorded in the same map.
    auto* service = static_cast<DataProviderTrackCloneService*>(
        controller.FindService(TypeOf<DataProviderTrackCloneService>()));
    if (!service) {
        shared_ptr<DataProviderTrackCloneService> added(new DataProviderTrackCloneService());
        controller.m_Services.push_back(added);
        service = added.get();
    }
    // Only a data-provider track's clone is one.
    auto* original = const_cast<DataProviderTrack*>(dynamic_cast<const DataProviderTrack*>(&source));
    if (original) service->Add(share<DataProviderTrack>(original), share<DataProviderTrack>(this));
}

shared_ptr<IAnimaTrack> DataProviderTrack::Clone() { return shared_ptr<IAnimaTrack>(new DataProviderTrack(*this)); }

// Adding a value type means extending this list, the GetValue overloads and the FindTyped
// overloads together.
IBaseAnimatedVariableProvider* DataProviderTrack::QueryProvider(const TypeDesc* type) {
    return QueryFacet<float, CString, CStringA, Color>(this, type);
}

// Follows m_DataSourceRef to the last track and returns that track's own provider, so a link takes
// precedence over this track's m_DataSource. The result is null if the last track has none or the
// links form a loop.
SceneDataProvider* DataProviderTrack::GetEffectiveDataSource() const {
    // A second walker at double speed: meeting it again means the links loop.
    const DataProviderTrack* slow = this;
    const DataProviderTrack* fast = this;
    for (;;) {
        for (int step = 0; step < 2; ++step) {
            const DataProviderTrack* next = fast->m_DataSourceRef.get();
            if (!next) return fast->m_DataSource.get();
            fast = next;
        }
        // Slow moves one link while fast moves two: with A linking to B and B back to A, they
        // differ after the first round and meet at A after the second.
        slow = slow->m_DataSourceRef.get();
        if (slow == fast) return nullptr;
    }
}

// Leaves out untouched when nothing is found yet still returns the control's weight, so the weight
// alone does not tell whether a value was written.
template <class T>
float DataProviderTrack::ReadValue(T& out) {
    AnimaControl* control = m_AnimaControl.get();
    // Held while it is read: a lookup may release the track's own reference.
    const shared_ptr<SceneDataProvider> source(GetEffectiveDataSource());
    bool written = false;
    if (source && m_Calculate.IsEmpty()) {
        written = FindTyped(*source, m_ValueId.Des(), out);
    } else if (source) {
        const variant result = Calculate(m_Calculator, weak_ptr<DataSource>(source.get()), m_Calculate.Des());
        // Exactly the facet's type: an int result does not feed a float.
        if (const T* value = tm_private::HeldValue<T>(result)) {
            out = *value;
            written = true;
        }
    }
    // A once-only track retires on its first successful read: HasValue turns false and the control
    // is disabled, while a failed read changes none of this.
    if (written && m_Once != 0) {
        m_Valid = 0;
        m_Discard = 1;
        if (control) control->Enabled = 0;
    }
    return control ? control->Weight : 0.0f;
}

float DataProviderTrack::GetValue(float& out) { return ReadValue(out); }
float DataProviderTrack::GetValue(CString& out) { return ReadValue(out); }
float DataProviderTrack::GetValue(CStringA& out) { return ReadValue(out); }
float DataProviderTrack::GetValue(Color& out) { return ReadValue(out); }

TDesC8 DataProviderTrack::GetClassName() const { return "DataProviderTrack"; }

const TypeDesc* DataProviderTrack::GetType() const { return TypeOf<DataProviderTrack>(); }

void DataProviderTrack::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    // A held provider names its own class, so that writers record it.
    const TDesC8 className = m_DataSource ? m_DataSource->GetClassName() : TDesC8();
    ISerializator::SerializeObject(serializator,
                                   MakeMember("DataSource", m_DataSource, MemberFlags::ItemClassFromTag, className));
    serializator.Process(MakeMember("ValueId", m_ValueId, kAttribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("DataSourceRef", m_DataSourceRef, kAttribute));
    serializator.Process(MakeMember("DataSourceId", m_DataSourceId, kAttribute));
    serializator.Process(MakeMember("Once", m_Once, kAttribute));
    serializator.Process(MakeMember("Calculate", m_Calculate, kAttribute));
}

// ---- DataProviderTrackCloneService ----

DataProviderTrackCloneService::DataProviderTrackCloneService()
    : ICloneControllerService(TypeOf<DataProviderTrackCloneService>()) {}

DataProviderTrackCloneService::~DataProviderTrackCloneService() = default;

void DataProviderTrackCloneService::Add(const shared_ptr<DataProviderTrack>& source,
                                        const shared_ptr<DataProviderTrack>& clone) {
    // Recorded first, so a track that links to itself finds its own clone just below.
    m_Clones[source] = clone;
    // An empty or dead reference is left alone.
    const shared_ptr<DataProviderTrack> target = clone->m_DataSourceRef.lock();
    if (!target) return;
    // If the target has no clone yet, the address of the link field is queued, so this clone must
    // stay alive until AfterClone uses it.
    if (const shared_ptr<DataProviderTrack>& targetClone = m_Clones[target])
        clone->m_DataSourceRef = weak_ptr<DataProviderTrack>(targetClone);
    else
        m_Pending.push_back(&clone->m_DataSourceRef);
}

// Has to run after the last Add, when the pairs are complete. A link whose target was not cloned,
// or has died, ends up empty.
void DataProviderTrackCloneService::AfterClone() {
    for (weak_ptr<DataProviderTrack>* reference : m_Pending) {
        const shared_ptr<DataProviderTrack> target = reference->lock();
        *reference = target ? weak_ptr<DataProviderTrack>(m_Clones[target]) : weak_ptr<DataProviderTrack>();
    }
}

}  // namespace mirel::tm
