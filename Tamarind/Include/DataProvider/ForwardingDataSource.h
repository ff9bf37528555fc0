#pragma once
// tm::ForwardingDataSource<Base>: a data source that answers every lookup by
// asking the sources a derived class picks, in order, and giving the first
// answer (non-null or true). The derived class states only how it picks:
//
//     class Fallback : public tm::ForwardingDataSource<tm::DataSource> {
//         Sources PickSources(tm::TDesC8&) override { return {m_First.get(), m_Second.get()}; }
//         tm::shared_ptr<tm::DataSource> m_First, m_Second;
//     };
//
// Base is tm::DataSource (a plain data source) or tm::SceneDataProvider.
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <type_traits>

namespace mirel::tm {

template <class Base>
class ForwardingDataSource : public Base {
public:
    // The first picked source's type; the empty view when none is picked.
    TDesC8 GetType() override;
    using Base::GetType;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    Functor GetFunctor(const TDesC8& name) override;
    ProviderFunction GetFunction(const TDesC8& name) override;
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    bool GetVec4(const TDesC8& name, TVec4<float>& value) override;
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override;
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;
    using DataSource::GetVec4;

protected:
    // The sources a lookup asks, first to last; a null one is passed over.
    struct Sources {
        DataSource* first = nullptr;
        DataSource* second = nullptr;
    };

    // Picks the sources for a lookup of `name` (GetType picks with the empty
    // name) and may narrow `name` to what they are asked with.
    virtual Sources PickSources(TDesC8& name) = 0;

private:
    template <class R, class... A>
    R FirstAnswer(R (DataSource::*lookup)(const TDesC8&, A...), TDesC8 name, std::type_identity_t<A>... args);
};

extern template class ForwardingDataSource<DataSource>;
extern template class ForwardingDataSource<SceneDataProvider>;

}  // namespace mirel::tm
