#pragma once
// tm::DataProviderTrack: hands a variable a value of the data model, read by
// its value path (ValueId) from a data source, or computed by an expression
// (Calculate) against it, anew at every call; with Once it stops for good
// after the first value. The data source is given inline, found at Start by
// its provider path or "?" expression (DataSourceId), or borrowed from
// another data-provider track (DataSourceRef).
// tm::DataProviderTrackCloneService keeps DataSourceRef links inside a cloned
// scene.
//
//     tm::shared_ptr<tm::DataProviderTrack> track(new tm::DataProviderTrack());
//     track->m_DataSourceId = "$top:Player";
//     track->m_ValueId = "Position";
//     variable->AddTrack(track);   // Start resolves the path with the scene's services
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/CloneController.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {

class CalculatorService;
class SceneDataProvider;

class DataProviderTrack : public IAnimaTrack,
                          public IAnimatedVariableProvider<float>,
                          public IAnimatedVariableProvider<CString>,
                          public IAnimatedVariableProvider<CStringA>,
                          public IAnimatedVariableProvider<Color> {
public:
    DataProviderTrack();
    // Shares the data source, the texts, the reference and the calculator;
    // the copy has no weak references yet.
    DataProviderTrack(const DataProviderTrack& other);
    ~DataProviderTrack() override;

    // Weak references (DataSourceRef of other tracks) go through this holder.
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Until a Once track has given its value.
    bool HasValue() override;
    // Takes the calculator service (for Calculate and for a "?" DataSourceId)
    // and, without a data source, resolves DataSourceId with the services.
    void Start(IServiceProvider* services) override;
    // Registers with the controller's clone service, which points
    // DataSourceRef at the clone of its track.
    void OnCloned(CloneController& controller, const IAnimaTrack& source) override;
    shared_ptr<IAnimaTrack> Clone() override;
    // The float, CString, CStringA and Color facets; null for any other type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // The value found (or computed, when its type is exactly the facet's),
    // and the control's Weight whether a value was written or not (0
    // without a control).
    float GetValue(float& out) override;
    float GetValue(CString& out) override;
    float GetValue(CStringA& out) override;
    float GetValue(Color& out) override;

    // The data source values are read from: that of the DataSourceRef track
    // while it lives (along the chain), else the own one. A chain that comes
    // back to a track already passed has none.
    SceneDataProvider* GetEffectiveDataSource() const;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The base keys, then "DataSource" (a child element naming its class),
    // "ValueId", "DataSourceRef", "DataSourceId", "Once", "Calculate".
    void Serialize(ISerializator& serializator) override;

    shared_ptr<SceneDataProvider> m_DataSource;
    CStringA m_ValueId;       // value path within the data source
    CStringA m_DataSourceId;  // provider path, or an expression after "?"
    CStringA m_Calculate;     // expression evaluated against the data source
    weak_ptr<DataProviderTrack> m_DataSourceRef;
    int32_t m_Once = 0;
    shared_ptr<CalculatorService> m_Calculator;
    int32_t m_Valid = 1;  // cleared for good once a Once track has given its value

private:
    template <class T>
    float ReadValue(T& out);

    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::DataProviderTrack", DataProviderTrack)

// Rebinds DataSourceRef of cloned data-provider tracks to the clones of
// their tracks, whichever was cloned first; a track outside the cloned scene
// leaves the clone's reference empty.
class DataProviderTrackCloneService : public ICloneControllerService {
public:
    DataProviderTrackCloneService();
    ~DataProviderTrackCloneService() override;

    // Records the clone of `source` and rebinds the clone's DataSourceRef now
    // or, when its track has no clone yet, after the whole scene is cloned.
    void Add(const shared_ptr<DataProviderTrack>& source, const shared_ptr<DataProviderTrack>& clone);

    // Points every pending reference at the clone of its track, or empties it. Main thread.
    void AfterClone() override;

    // Source track -> its clone (null while not cloned).
    std::map<shared_ptr<DataProviderTrack>, shared_ptr<DataProviderTrack>> m_Clones;
    // DataSourceRef members of clones whose track had no clone when they came, in order.
    std::vector<weak_ptr<DataProviderTrack>*> m_Pending;
};
TM_TYPE_NAME("class tm::DataProviderTrackCloneService", DataProviderTrackCloneService)

}  // namespace mirel::tm
