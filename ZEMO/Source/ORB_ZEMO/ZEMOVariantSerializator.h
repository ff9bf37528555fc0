#pragma once
// zemo::ZEMOVariantSerializator: the application's reading of typed value
// texts ("int:$Volume", "Vec2:S10 20", "Color:$Accent") in skins. The common
// types read their value with the scene loader's conversions, so a value may
// name a data-source value ("$"), be an expression ("?") or a scaled size; a
// "$" colour may also name an animated colour source. Every other text reads
// as the framework's converter reads it; writing is the framework's.
//
//     tm::shared_ptr<zemo::ZEMOVariantSerializator> values(new zemo::ZEMOVariantSerializator(source, services));
//     tm::variant volume = values->Load("int:$Volume", nullptr);
//
// Main thread only.

#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "DataProvider/DataSource.h"
#include "Graphics/MaterialVariantSerializator.h"

namespace mirel::zemo {

class ZEMOVariantSerializator final : public tm::MaterialVariantSerializator {
public:
    // `services` is not owned and may be null; so may the data source.
    ZEMOVariantSerializator(const tm::weak_ptr<tm::DataSource>& dataSource, tm::IServiceProvider* services);
    ~ZEMOVariantSerializator() override;

    // `ids` goes unchanged to the framework's converter when that reads the text.
    tm::variant Load(const tm::TDesC8& text, tm::IIdToReferenced* ids) override;

private:
    tm::weak_ptr<tm::DataSource> m_DataSource;
    tm::IServiceProvider* m_Services;
};

}  // namespace mirel::zemo
