#pragma once
// The engine's standard containers: the standard ones with STLAllocator, so their memory is accounted to a label
// ("STL" unless constructed with another: EngineVector<int> ids{STLAllocator<int>(kMemSerialization)}).

#include "Runtime/Allocator/STLAllocator.h"

#include <functional>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

template <typename T> using EngineVector = std::vector<T, STLAllocator<T>>;

template <typename T> using EngineList = std::list<T, STLAllocator<T>>;

template <typename Key, typename Value, typename Compare = std::less<Key>>
using EngineMap = std::map<Key, Value, Compare, STLAllocator<std::pair<const Key, Value>>>;

template <typename Key, typename Value, typename Compare = std::less<Key>>
using EngineMultiMap = std::multimap<Key, Value, Compare, STLAllocator<std::pair<const Key, Value>>>;

template <typename Key, typename Compare = std::less<Key>> using EngineSet = std::set<Key, Compare, STLAllocator<Key>>;

template <typename Key, typename Value, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>>
using EngineUnorderedMap = std::unordered_map<Key, Value, Hash, Equal, STLAllocator<std::pair<const Key, Value>>>;
