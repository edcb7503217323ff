/*
 * Reads and writes jsoncpp values without depending on their types being right. Reads go through
 * JsonMember or JsonAt, which give a shared null for whatever is missing, and the converters turn
 * that null into the caller's fallback, so lookups can be chained unchecked. The write helpers do
 * the reverse: they replace a value of the wrong type with an empty container and return a
 * reference to fill in.
 */
#include "device_io/json_access.h"

#include <climits>
#include <cmath>

// A single null that lives as long as the program, so the lookups can return it by reference.
const Json::Value& JsonNull()
{
    static const Json::Value null;
    return null;
}

// The type is checked first because jsoncpp's find rejects values that are neither object nor
// null. The result points into value, so it must not outlive it.
const Json::Value& JsonMember(const Json::Value& value, const char* key)
{
    if (!value.isObject() || key == nullptr)
        return JsonNull();
    const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : JsonNull();
}

const Json::Value& JsonAt(const Json::Value& value, Json::ArrayIndex index)
{
    if (!value.isArray() || index >= value.size())
        return JsonNull();
    return value[index];
}

const Json::Value& JsonArray(const Json::Value& value, const char* key)
{
    const Json::Value& member = JsonMember(value, key);
    return member.isArray() ? member : JsonNull();
}

const Json::Value& JsonObject(const Json::Value& value, const char* key)
{
    const Json::Value& member = JsonMember(value, key);
    return member.isObject() ? member : JsonNull();
}

int JsonAsInt(const Json::Value& value, int fallback)
{
    switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
        // Integers beyond int are refused, not wrapped: 3000000000 gives the fallback.
        return value.isInt() ? value.asInt() : fallback;
    case Json::realValue: {
        const double d = value.asDouble();
        // The range is tested before the cast, which would be undefined outside it. NaN fails both
        // comparisons and gives the fallback; 2.9 becomes 2.
        return (d >= INT_MIN && d <= INT_MAX) ? static_cast<int>(d) : fallback;
    }
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    default:
        return fallback;
    }
}

unsigned JsonAsUInt(const Json::Value& value, unsigned fallback)
{
    switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
        return value.isUInt() ? value.asUInt() : fallback;
    case Json::realValue: {
        const double d = value.asDouble();
        // Negative fractions are refused as well: -0.5 gives the fallback, not 0.
        return (d >= 0.0 && d <= UINT_MAX) ? static_cast<unsigned>(d) : fallback;
    }
    case Json::booleanValue:
        return value.asBool() ? 1u : 0u;
    default:
        return fallback;
    }
}

double JsonAsDouble(const Json::Value& value, double fallback)
{
    switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        return value.asDouble();
    default:
        return fallback;
    }
}

// Numbers count as true when nonzero. Text is not interpreted, so the string "true" gives the
// fallback.
bool JsonAsBool(const Json::Value& value, bool fallback)
{
    switch (value.type()) {
    case Json::booleanValue:
        return value.asBool();
    case Json::intValue:
        return value.asLargestInt() != 0;
    case Json::uintValue:
        return value.asLargestUInt() != 0;
    case Json::realValue: {
        const double d = value.asDouble();
        return d != 0.0 && !std::isnan(d);
    }
    default:
        return fallback;
    }
}

std::string JsonAsString(const Json::Value& value, const std::string& fallback)
{
    switch (value.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        return value.asString();
    // Null and containers end here. jsoncpp would turn null into an empty string, hiding a missing
    // member from the caller.
    default:
        return fallback;
    }
}

int JsonInt(const Json::Value& value, const char* key, int fallback)
{
    return JsonAsInt(JsonMember(value, key), fallback);
}

unsigned JsonUInt(const Json::Value& value, const char* key, unsigned fallback)
{
    return JsonAsUInt(JsonMember(value, key), fallback);
}

double JsonDouble(const Json::Value& value, const char* key, double fallback)
{
    return JsonAsDouble(JsonMember(value, key), fallback);
}

bool JsonBool(const Json::Value& value, const char* key, bool fallback)
{
    return JsonAsBool(JsonMember(value, key), fallback);
}

std::string JsonString(const Json::Value& value, const char* key, const std::string& fallback)
{
    return JsonAsString(JsonMember(value, key), fallback);
}

int JsonAsIntIn(const Json::Value& value, int lo, int hi, int fallback)
{
    switch (value.type()) {
    case Json::realValue: {
        const double d = value.asDouble();
        // The bounds apply before truncation: with hi 10, the value 10.5 gives the fallback
        // although it would truncate to 10.
        return (d >= lo && d <= hi) ? static_cast<int>(d) : fallback;
    }
    case Json::intValue:
    case Json::uintValue:
    case Json::booleanValue: {
        // jsoncpp's isInt is false for a Boolean, so that is admitted separately and counts as 0
        // or 1. The fallback itself is not checked against lo and hi.
        if (!value.isInt() && !value.isBool())
            return fallback;
        const int i = JsonAsInt(value, fallback);
        return (i >= lo && i <= hi) ? i : fallback;
    }
    default:
        return fallback;
    }
}

int JsonIntIn(const Json::Value& value, const char* key, int lo, int hi, int fallback)
{
    return JsonAsIntIn(JsonMember(value, key), lo, hi, fallback);
}

// Unlike JsonString it does not convert: the number 5 gives the fallback here, but "5" there.
std::string JsonStringOnly(const Json::Value& value, const char* key, const std::string& fallback)
{
    const Json::Value& member = JsonMember(value, key);
    return member.isString() ? member.asString() : fallback;
}

// A parent that is not an object is replaced by an empty one, losing its old content. A missing
// key is created as null.
Json::Value& JsonWriteMember(Json::Value& parent, const char* key)
{
    if (!parent.isObject())
        parent = Json::Value(Json::objectValue);
    return parent[key];
}

Json::Value& JsonWriteObject(Json::Value& parent, const char* key)
{
    Json::Value& member = JsonWriteMember(parent, key);
    if (!member.isObject())
        member = Json::Value(Json::objectValue);
    return member;
}

Json::Value& JsonWriteArray(Json::Value& parent, const char* key)
{
    Json::Value& member = JsonWriteMember(parent, key);
    if (!member.isArray())
        member = Json::Value(Json::arrayValue);
    return member;
}

// Writing index 5 of a two-element array first sets 2, 3 and 4 to null, then creates 5 on return.
Json::Value& JsonWriteAt(Json::Value& array, Json::ArrayIndex index)
{
    if (!array.isArray())
        array = Json::Value(Json::arrayValue);
    // jsoncpp alone would leave the entries below index absent rather than null, and such an array
    // compares unequal to the same array read from a file.
    for (Json::ArrayIndex i = array.size(); i < index; ++i)
        array[i] = Json::Value();
    return array[index];
}
