#pragma once
// Helpers for the stock provider tests: a provider read from XML the way skin
// files declare one (an element named by its class, created through the
// engine's objects factory) and written back in that form, and the ints that
// a walk's items answer.
//
//     auto range = stock::ReadProvider(R"(<RangeDataProvider First="3"><Counter Number="10"/></RangeDataProvider>)");
//     EXPECT_EQ(stock::WalkInts(range->GetItemsIterator("")), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9}));

#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/StockProviderClasses.h"
#include "Serialization/Serializator.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirel::tm::stock {

inline std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The root of a skin file's fragment: one unnamed provider, its element the first child.
class ProviderRoot final : public ISerializable {
public:
    explicit ProviderRoot(shared_ptr<SceneDataProvider>& provider) : m_Provider(&provider) {}
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { ISerializator::SerializeObject(s, MakeMember("", *m_Provider)); }

private:
    shared_ptr<SceneDataProvider>* m_Provider;
};

// Reads the one provider element of `element` (null when none could be created).
inline shared_ptr<SceneDataProvider> ReadProvider(const std::string& element, IVariantSerializator* variants = nullptr) {
    RegisterStockProviders();
    const std::string xml = "<Skin>" + element + "</Skin>";
    EngineObjectsFactory factory;
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory, TDesC8(), variants);
    shared_ptr<SceneDataProvider> provider;
    ProviderRoot root(provider);
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, reader.FindFirstElement("Skin"));
    root.Serialize(cursor);
    cursor.ResolveReferences();
    return provider;
}

// The provider's element as the XML writer writes it inside a root.
inline std::string WriteProvider(const shared_ptr<SceneDataProvider>& provider) {
    shared_ptr<SceneDataProvider> held = provider;
    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Skin"));
    ProviderRoot root(held);
    root.Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    const CStringA text = writer.Print();
    const std::string written(text.Ptr(), size_t(text.Length()));
    const size_t open = written.find("<Skin>");
    const size_t close = written.rfind("</Skin>");
    if (open == std::string::npos || close == std::string::npos) return std::string();
    return written.substr(open + 6, close - open - 6);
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
