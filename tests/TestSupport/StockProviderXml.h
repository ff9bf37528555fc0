#pragma once
// Helpers for the stock provider tests: a provider read from XML the way skin
// files declare one (an element named by its class, created through the
// engine's objects factory), and the ints that a walk's items answer.
//
//     auto range = stock::ReadProvider(R"(<RangeDataProvider First="3"><Counter Number="10"/></RangeDataProvider>)");
//     EXPECT_EQ(stock::WalkInts(range->GetItemsIterator("")), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9}));

#include <cstdint>
#include <string>
#include <vector>

#include "DataProvider/SceneDataProvider.h"
#include "Engine/ObjectFactory.h"
#include "Engine/StockProviderClasses.h"
#include "Serialization/Serializator.h"
#include "Serialization/XmlReader.h"

namespace mirel::tm::stock {

inline std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Reads the one provider element of `element` (null when none could be created).
inline shared_ptr<SceneDataProvider> ReadProvider(const std::string& element, IVariantSerializator* variants = nullptr) {
    // The root's only member: an unnamed provider, the first child element.
    class Root final : public ISerializable {
    public:
        explicit Root(shared_ptr<SceneDataProvider>& provider) : m_Provider(&provider) {}
        TDesC8 GetClassName() const override { return TDesC8(); }
        const TypeDesc* GetType() const override { return nullptr; }
        void Serialize(ISerializator& s) override { ISerializator::SerializeObject(s, MakeMember("", *m_Provider)); }

    private:
        shared_ptr<SceneDataProvider>* m_Provider;
    };

    RegisterStockProviders();
    const std::string xml = "<Skin>" + element + "</Skin>";
    EngineObjectsFactory factory;
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory, TDesC8(), variants);
    shared_ptr<SceneDataProvider> provider;
    Root root(provider);
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, reader.FindFirstElement("Skin"));
    root.Serialize(cursor);
    cursor.ResolveReferences();
    return provider;
}

template <class T>
shared_ptr<T> ReadProviderAs(const std::string& element, IVariantSerializator* variants = nullptr) {
    return dynamic_pointer_cast<T>(ReadProvider(element, variants));
}

// At each position of the walk, the int `field` of the item named `item`;
// -1 where the item is missing or does not answer. Stops after `limit` steps.
inline std::vector<int32_t> WalkInts(const shared_ptr<SceneDataIterator>& iterator, const char* item = "index",
                                     const char* field = "Index", int32_t limit = 64) {
    std::vector<int32_t> values;
    if (!iterator) return values;
    for (int32_t step = 0; iterator->IsValid() && step < limit; ++step, iterator->Next()) {
        int32_t value = -1;
        if (shared_ptr<SceneDataProvider> found = iterator->GetItem(item)) found->GetInt(field, value);
        values.push_back(value);
    }
    return values;
}

}  // namespace mirel::tm::stock
