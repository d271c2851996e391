#pragma once
// One field list per record. Each record type has a `forEachField(record, visit)` overload
// (found by argument-dependent lookup) that calls `visit("name", record.member)` once per
// member, in declaration order, with the bounds a reader must hold it to where it has any:
// `visit("name", record.member, FieldBounds{...})`. The wire encoding and its decoding
// (wire.h), the JSON document (json_fields.h) and the tests' round trips are all
// driven by that one list.
//
// Every enumeration a record holds has one name table beside it, `nameOf(value)` (found by
// argument-dependent lookup, like the field lists): the lowerCamelCase name the checks, the
// report and the document spell, null for a value outside the enumeration. The readers'
// range check follows from it; encoding a record whose enumeration has no
// names fails the build.
//
// recordListsEveryField<T>() compares the list with the aggregate itself: the number of
// initialisers T{...} accepts against the number the listed fields take. A member added to
// a record but not to its list changes the first and not the second, and the
// static_assert next to the list fails the build. (A size check would not: a new bool can
// sit in padding.)

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// What a reader accepts for a list or a text: at most 'count' elements, each text at most
// 'length' characters.
struct FieldBounds {
    std::uint64_t count = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t length = std::numeric_limits<std::uint32_t>::max();
};

// An enumeration with its names beside it.
template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires(E value) {
    { nameOf(value) } -> std::same_as<const char*>;
};

// The record types themselves, const or not, for the forEachField overloads.
template <typename Visited, typename Record>
concept RecordOf = std::is_same_v<std::remove_const_t<Visited>, Record>;

namespace record_fields_detail {

// The kinds of member the encodings of a record (wire.h, json_fields.h) tell apart: an
// optional value or a list (IsInstanceOf<T, std::optional>, IsInstanceOf<T, std::vector>).
template <typename T, template <typename...> class Of>
struct IsInstanceOf : std::false_type {};
template <template <typename...> class Of, typename... A>
struct IsInstanceOf<Of<A...>, Of> : std::true_type {};

template <typename T>
struct IsStdArray : std::false_type {};
template <typename T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <typename T>
inline constexpr bool IsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                                    std::is_same_v<T, std::uint8_t>;

// Converts to a reference of any member type; only ever named in unevaluated operands.
struct AnyMember {
    template <typename T>
    operator T&() const&& noexcept;
};

// Whether T{...} takes as many initialisers as the sequence has.
template <typename T, std::size_t... I>
constexpr bool braceInitialisable(std::index_sequence<I...>) {
    return requires { T{(void(I), AnyMember{})...}; };
}

// How many initialisers a member takes (brace elision): a plain array one per element, else one.
template <typename M>
inline constexpr std::size_t initialisersOf = sizeof(M) / sizeof(std::remove_all_extents_t<M>);

// Room for a T that is never built: the list is walked for the members' types only, so no
// member (a text, a list) needs to be constructible at compile time.
template <typename T>
union Unbuilt {
    char none;
    T value;
    constexpr Unbuilt() : none() {}
    constexpr ~Unbuilt() {}
};

// The number of initialisers the fields in T's list take.
template <typename T>
constexpr std::size_t listedInitialisers() {
    Unbuilt<T> room;
    std::size_t listed = 0;
    forEachField(room.value, [&listed](const char*, auto& member, auto&&...) {
        listed += initialisersOf<std::remove_reference_t<decltype(member)>>;
    });
    return listed;
}

}  // namespace record_fields_detail

// Whether T's field list names every member of T (above).
template <typename T>
constexpr bool recordListsEveryField() {
    using namespace record_fields_detail;
    static_assert(std::is_aggregate_v<T>, "a record is a plain aggregate");
    constexpr std::size_t listed = listedInitialisers<T>();
    return braceInitialisable<T>(std::make_index_sequence<listed>{}) &&
           !braceInitialisable<T>(std::make_index_sequence<listed + 1>{});
}
