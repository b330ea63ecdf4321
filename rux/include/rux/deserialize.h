// Fills typed records straight from configuration text. A record type opts in with a Record
// specialisation listing its fields in order:
//
//     template <> struct rux::Record<SiteConfig> {
//         static constexpr auto fields = std::tuple{
//             rux::field("dist_dir", &SiteConfig::dist_dir),
//             rux::field("copy_files", &SiteConfig::copy_files),
//         };
//     };
//     auto config = rux::from_str<SiteConfig>(text);
//
// A std::optional member is an optional field, any other member is required. Field shapes are
// std::string, StringMap, another record, and std::vector of those. The field order decides
// which missing field is reported. Nothing of the text or the tree is kept in the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "rux/document.h"
#include "rux/error.h"
#include "support/try.h"

namespace rux {

// A map from string to string; keys sorted byte-wise, looked up by view.
using StringMap = std::map<std::string, std::string, std::less<>>;

template <typename T>
struct Record;

template <typename Class, typename Member>
struct Field {
    std::string_view name;
    Member Class::*member;
};

template <typename Class, typename Member>
[[nodiscard]] constexpr Field<Class, Member> field(std::string_view name, Member Class::*member)
{
    return { name, member };
}

template <typename T>
[[nodiscard]] Result<T> from_str(std::string_view text);

namespace detail {

// An array element as offered to a receiving side.
struct SectionBody {
    Body* nodes;
};
using Element = std::variant<bool, std::uint64_t, double, std::string*, SectionBody>;

// lex, stream and parse in one go.
[[nodiscard]] Result<Body> parse_document(std::string_view text);

// "AST cannot be empty." for a body without nodes.
[[nodiscard]] Result<void> check_not_empty(Body const& body);

// The failure of a receiving side that does not take this value: an empty section fails its
// emptiness check first, anything else is an "invalid type" naming the value.
[[nodiscard]] RuxError reject(Node const& node, std::string_view expected);
[[nodiscard]] RuxError reject(Element const& element, std::string_view expected);

// How values are named in "invalid type" messages.
[[nodiscard]] std::string describe_float(double value);
[[nodiscard]] std::string describe_string(std::string_view text);

[[nodiscard]] RuxError duplicate_field(std::string_view name);
[[nodiscard]] RuxError missing_field(std::string_view name);

// A value under a key no field wants: dropped, but every section in it must not be empty.
[[nodiscard]] Result<void> walk_ignored(Node const& node);

// Moves a statement's key out of its node.
[[nodiscard]] std::string take_key(Node& node);

template <typename T>
struct IsOptional : std::false_type { };
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type { };

template <typename T>
concept IsRecord = requires { Record<T>::fields; };

// A receiving shape: takes a statement's value or one array element, or rejects it.
template <typename S>
struct Shape;

template <>
struct Shape<std::string> {
    static Result<std::string> from_node(Node& node)
    {
        if (auto* entry = node.get<StringEntry>())
            return std::move(entry->value);
        return std::unexpected(reject(node, "a string"));
    }
    static Result<std::string> from_element(Element const& element)
    {
        if (auto const* text = std::get_if<std::string*>(&element))
            return std::move(**text);
        return std::unexpected(reject(element, "a string"));
    }
};

template <typename E>
struct Shape<std::vector<E>> {
    static Result<std::vector<E>> from_node(Node& node)
    {
        switch (node.kind()) {
        case NodeKind::BooleanArray:
            return convert(node.get<BooleanArray>()->values, [](bool value) { return Element(std::in_place_type<bool>, value); });
        case NodeKind::FloatArray:
            return convert(node.get<FloatArray>()->values, [](double value) { return Element(std::in_place_type<double>, value); });
        case NodeKind::IntegerArray:
            return convert(node.get<IntegerArray>()->values,
                [](std::uint64_t value) { return Element(std::in_place_type<std::uint64_t>, value); });
        case NodeKind::StringArray:
            return convert(node.get<StringArray>()->values,
                [](std::string& value) { return Element(std::in_place_type<std::string*>, &value); });
        case NodeKind::SectionArray:
            return convert(node.get<SectionArray>()->bodies,
                [](Body& body) { return Element(std::in_place_type<SectionBody>, SectionBody { &body }); });
        default:
            return std::unexpected(reject(node, "a sequence"));
        }
    }
    static Result<std::vector<E>> from_element(Element const& element)
    {
        return std::unexpected(reject(element, "a sequence"));
    }

private:
    // Elements in order; the first one refused ends the conversion with its message.
    template <typename Values, typename Make>
    static Result<std::vector<E>> convert(Values& values, Make make)
    {
        std::vector<E> out;
        out.reserve(values.size());
        for (auto&& value : values) {
            E converted = TRY(Shape<E>::from_element(make(value)));
            out.push_back(std::move(converted));
        }
        return out;
    }
};

template <>
struct Shape<StringMap> {
    static Result<StringMap> from_node(Node& node)
    {
        if (auto* section = node.get<Section>())
            return from_body(section->body);
        return std::unexpected(reject(node, "a map"));
    }
    static Result<StringMap> from_element(Element const& element)
    {
        if (auto const* section = std::get_if<SectionBody>(&element))
            return from_body(*section->nodes);
        return std::unexpected(reject(element, "a map"));
    }
    // A repeated key keeps the later value.
    static Result<StringMap> from_body(Body& body)
    {
        TRY_VOID(check_not_empty(body));
        StringMap map;
        for (Node& node : body) {
            if (node.kind() == NodeKind::Comment)
                continue;
            std::string key = take_key(node);
            std::string value = TRY(Shape<std::string>::from_node(node));
            map.insert_or_assign(std::move(key), std::move(value));
        }
        return map;
    }
};

template <IsRecord T>
struct Shape<T> {
    static constexpr auto& fields = Record<T>::fields;
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

    static Result<T> from_node(Node& node)
    {
        if (auto* section = node.get<Section>())
            return from_body(section->body);
        return std::unexpected(reject(node, "a map"));
    }
    static Result<T> from_element(Element const& element)
    {
        if (auto const* section = std::get_if<SectionBody>(&element))
            return from_body(*section->nodes);
        return std::unexpected(reject(element, "a map"));
    }

    // Statements in order: a repeated field fails before its second value is looked at, keys
    // that name no field are walked and dropped, and missing fields are checked at the end in
    // field order.
    static Result<T> from_body(Body& body)
    {
        TRY_VOID(check_not_empty(body));
        T record {};
        std::array<bool, count> filled {};
        for (Node& node : body) {
            if (node.kind() == NodeKind::Comment)
                continue;
            bool const matched = TRY(fill_any(record, filled, node, std::make_index_sequence<count> {}));
            if (!matched)
                TRY_VOID(walk_ignored(node));
        }
        Result<void> complete;
        check_required(filled, complete, std::make_index_sequence<count> {});
        if (!complete)
            return std::unexpected(std::move(complete).error());
        return record;
    }

private:
    template <std::size_t... I>
    static Result<bool> fill_any(T& record, std::array<bool, count>& filled, Node& node, std::index_sequence<I...>)
    {
        Result<bool> outcome = false;
        ((outcome.has_value() && !*outcome ? void(outcome = fill_one<I>(record, filled, node)) : void()), ...);
        return outcome;
    }

    template <std::size_t I>
    static Result<bool> fill_one(T& record, std::array<bool, count>& filled, Node& node)
    {
        auto const& field = std::get<I>(fields);
        if (field.name != node.key())
            return false;
        if (filled[I])
            return std::unexpected(duplicate_field(field.name));
        using Member = std::remove_cvref_t<decltype(record.*field.member)>;
        if constexpr (IsOptional<Member>::value) {
            auto value = TRY(Shape<typename Member::value_type>::from_node(node));
            (record.*field.member).emplace(std::move(value));
        } else {
            auto value = TRY(Shape<Member>::from_node(node));
            record.*field.member = std::move(value);
        }
        filled[I] = true;
        return true;
    }

    template <std::size_t... I>
    static void check_required(std::array<bool, count> const& filled, Result<void>& complete, std::index_sequence<I...>)
    {
        auto check = [&]<std::size_t Index>() {
            auto const& field = std::get<Index>(fields);
            using Member = std::remove_cvref_t<decltype(std::declval<T&>().*field.member)>;
            if (complete.has_value() && !IsOptional<Member>::value && !filled[Index])
                complete = std::unexpected(missing_field(field.name));
        };
        (check.template operator()<I>(), ...);
    }
};

} // namespace detail

template <typename T>
Result<T> from_str(std::string_view text)
{
    Body nodes = TRY(detail::parse_document(text));
    return detail::Shape<T>::from_body(nodes);
}

} // namespace rux
