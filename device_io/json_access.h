// Typed reads of JSON content that never throw. jsoncpp throws on a type mismatch (asInt on a string, an
// index into a number, a key of an array) and on a number beyond the type asked for (asInt on 4294967296),
// so everything read from a file goes through these: a value of the wrong type reads as a missing one and
// yields the fallback, and nothing here adds keys to a value. jsoncpp's own as...() accessors are called
// nowhere else (a test of the tree checks it).
//
// Conversions that jsoncpp itself allows are kept: a boolean read as a number gives 0 or 1, a number read
// as a boolean gives true when it is not zero, a number or boolean read as text gives its text, a real read
// as an integer is truncated. Numbers outside the range of the requested type read as missing.
#pragma once

#include <json/value.h>

#include <string>

// A shared null value, returned by reference where a member or entry is missing or of the wrong type.
const Json::Value& JsonNull();

// value[key] when value is an object holding key; otherwise JsonNull().
const Json::Value& JsonMember(const Json::Value& value, const char* key);
// value[index] when value is an array with that entry; otherwise JsonNull().
const Json::Value& JsonAt(const Json::Value& value, Json::ArrayIndex index);

// value[key] when it is an array; otherwise JsonNull().
const Json::Value& JsonArray(const Json::Value& value, const char* key);
// value[key] when it is an object; otherwise JsonNull().
const Json::Value& JsonObject(const Json::Value& value, const char* key);

// A whole value read as the given type.
int JsonAsInt(const Json::Value& value, int fallback = 0);
unsigned JsonAsUInt(const Json::Value& value, unsigned fallback = 0);
double JsonAsDouble(const Json::Value& value, double fallback = 0.0);
bool JsonAsBool(const Json::Value& value, bool fallback = false);
std::string JsonAsString(const Json::Value& value, const std::string& fallback = std::string());

// A member of an object read as the given type; a missing member or a value that is not an object gives
// the fallback.
int JsonInt(const Json::Value& value, const char* key, int fallback = 0);
unsigned JsonUInt(const Json::Value& value, const char* key, unsigned fallback = 0);
double JsonDouble(const Json::Value& value, const char* key, double fallback = 0.0);
bool JsonBool(const Json::Value& value, const char* key, bool fallback = false);
std::string JsonString(const Json::Value& value, const char* key, const std::string& fallback = std::string());

// An integer within [lo, hi]: a value that JsonAsInt reads, and that lies in the range (a real is checked
// before it is truncated); anything else gives the fallback.
int JsonAsIntIn(const Json::Value& value, int lo, int hi, int fallback);
int JsonIntIn(const Json::Value& value, const char* key, int lo, int hi, int fallback);

// A member that is JSON text; any other type (a number too) gives the fallback. For values that name a
// file, where a number read as its digits would name one nobody chose.
std::string JsonStringOnly(const Json::Value& value, const char* key, const std::string& fallback = std::string());

// Writes. Each makes its target the needed type first (replacing a value of another type), so a write
// never throws either.
// parent[key], with parent made an object.
Json::Value& JsonWriteMember(Json::Value& parent, const char* key);
// parent[key] made an object (or array), with parent made an object.
Json::Value& JsonWriteObject(Json::Value& parent, const char* key);
Json::Value& JsonWriteArray(Json::Value& parent, const char* key);
// array[index], with array made an array and extended with nulls as needed.
Json::Value& JsonWriteAt(Json::Value& array, Json::ArrayIndex index);
