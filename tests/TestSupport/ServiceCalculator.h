#pragma once
// A calculator service with the framework's built-ins and the back-end
// service's functions, evaluating expressions against a JSON object whose
// members they read (FindItem('images') is the "images" array as a list):
//
//     ServiceCalculator calc(R"({"images": [{"type": "poster"}]})");
//     calc.Translations("months_few|months\n");
//     EXPECT_EQ(calc.Text("PrettyPaymentPeriod(3, 'months')"), "3 months");
//
// While it lives the wall clock reads ServiceCalculator::now and the given
// translations are active. Main thread only.

#include "Core/Localizer.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Variant.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Serialization/Json.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mirel {

class ServiceCalculator {
public:
    explicit ServiceCalculator(const char* json = "{}") : calculator(tm::make_shared<tm::CalculatorService>()) {
        calculator->RegisterBuiltins();
        orb::RegisterHaldenCalculatorFunctions(*calculator);
        json::JsonParser parser;
        parser.Parse(tm::TDesC8(json));
        data = tm::make_shared<tm::data_provider::JsonProvider>(parser.GetRoot());
        tm::SetWallClock(&Now);
    }
    ~ServiceCalculator() {
        tm::SetWallClock(nullptr);
        tm::SetActiveLocalizer(nullptr);
    }
    ServiceCalculator(const ServiceCalculator&) = delete;
    ServiceCalculator& operator=(const ServiceCalculator&) = delete;

    // Makes the lines (key|value) the active translations.
    void Translations(const char* lines) {
        auto localizer = tm::make_shared<tm::COrbLocalizer>();
        localizer->Load(tm::TDesC8(lines));
        tm::SetActiveLocalizer(localizer);
    }

    tm::variant Eval(const char* expression) const {
        return tm::Calculate(calculator, tm::weak_ptr<tm::DataSource>(data.get()), tm::TDesC8(expression));
    }
    // The result as UTF-8 (wide texts converted, numbers in decimal).
    std::string Text(const char* expression) const {
        const tm::CStringA text = Eval(expression).ToCStringA();
        return std::string(text.Ptr(), size_t(text.Length()));
    }
    // A registered value function called directly with the given arguments.
    tm::variant Call(const char* name, std::initializer_list<tm::variant> arguments) const {
        tm::variant result;
        tm::variant list[16];
        const int count = Fill(list, arguments);
        calculator->FindValueFunction(tm::TDesC8(name))(result, list, count);
        return result;
    }
    // A registered data-source function called directly, the JSON object as its data source.
    tm::variant CallOnData(const char* name, std::initializer_list<tm::variant> arguments) const {
        tm::variant result;
        tm::variant list[16];
        const int count = Fill(list, arguments);
        calculator->FindDataSourceFunction(tm::TDesC8(name))(result, tm::weak_ptr<tm::DataSource>(data.get()), list,
                                                             count);
        return result;
    }
    // The "id" of each item of a list result, ":" and the item's type appended
    // when that is not the JSON default (JSON items are typed by "object");
    // "(null)" for a null list or item.
    static std::vector<std::string> Ids(const tm::variant& list) {
        using Provider = tm::shared_ptr<tm::SceneDataProvider>;
        const Provider provider = tm::variant_cast<Provider>(list);
        if (!provider) return {"(null)"};
        std::vector<std::string> ids;
        for (auto items = provider->GetItemsIterator(""); items && items->IsValid(); items->Next()) {
            const Provider item = items->GetItem("");
            if (!item) {
                ids.push_back("(null)");
                continue;
            }
            tm::CStringA id;
            item->FindStringId("id", id);
            const tm::TDesC8 type = static_cast<tm::DataSource&>(*item).GetType();
            ids.push_back(std::string(id.Ptr(), size_t(id.Length())));
            if (type != tm::TDesC8("JsonProvider")) ids.back().append(":").append(type.Ptr(), size_t(type.Length()));
        }
        return ids;
    }

    // A member of the JSON object as a provider (lists as iterators).
    tm::shared_ptr<tm::SceneDataProvider> Item(const char* name) const { return data->GetItem(tm::TDesC8(name)); }

    static inline int64_t now = 1700000000;  // 2023-11-14T22:13:20Z
    tm::shared_ptr<tm::CalculatorService> calculator;
    tm::shared_ptr<tm::data_provider::JsonProvider> data;

private:
    static int64_t Now() { return now; }
    static int Fill(tm::variant (&list)[16], std::initializer_list<tm::variant> arguments) {
        int count = 0;
        for (const tm::variant& argument : arguments) list[count++] = argument;
        return count;
    }
};

}  // namespace mirel
