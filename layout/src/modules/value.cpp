#include "layout/value.h"

#include <utility>

namespace layout {

namespace {

// A child whose destruction would recurse: a container nobody else holds.
bool is_sole_container(ValuePtr const& child)
{
    return child && child.use_count() == 1
        && (std::holds_alternative<Array>(child->node) || std::holds_alternative<Object>(child->node));
}

template <typename Visit>
void for_each_child(Value const& value, Visit&& visit)
{
    if (auto const* array = std::get_if<Array>(&value.node)) {
        for (auto const& child : *array)
            visit(child);
    } else if (auto const* object = std::get_if<Object>(&value.node)) {
        for (auto const& member : *object)
            visit(member.second);
    }
}

} // namespace

Value::~Value()
{
    bool deep = false;
    for_each_child(*this, [&](ValuePtr const& child) { deep = deep || is_sole_container(child); });
    if (!deep)
        return;
    // Each node popped here gets its children copied into the list before it dies, so its own
    // destructor only drops shared references and the stack stays two frames deep.
    std::vector<ValuePtr> pending;
    for_each_child(*this, [&](ValuePtr const& child) {
        if (is_sole_container(child))
            pending.push_back(child);
    });
    node = std::monostate{};
    while (!pending.empty()) {
        ValuePtr item = std::move(pending.back());
        pending.pop_back();
        if (item.use_count() == 1) {
            for_each_child(*item, [&](ValuePtr const& child) {
                if (is_sole_container(child))
                    pending.push_back(child);
            });
        }
    }
}

ValuePtr null_value()
{
    static ValuePtr const null = std::make_shared<Value const>();
    return null;
}

ValuePtr make_value(std::string text) { return std::make_shared<Value const>(std::move(text)); }
ValuePtr make_value(std::string_view text) { return make_value(std::string(text)); }
ValuePtr make_value(char const* text) { return make_value(std::string(text)); }
ValuePtr make_value(Array elements) { return std::make_shared<Value const>(std::move(elements)); }
ValuePtr make_value(Object members) { return std::make_shared<Value const>(std::move(members)); }
ValuePtr make_value(bool flag) { return std::make_shared<Value const>(flag); }
ValuePtr make_number(std::int64_t number) { return std::make_shared<Value const>(number); }

} // namespace layout
