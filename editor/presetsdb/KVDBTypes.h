#pragma once
// The integer types of the presets database's searches and listings.

// What getCachedEffects searches: 3 a collection, 4 one hue, 5 two hues,
// 6 keywords, 8 random; any other value finds nothing. The quick-look
// browser also keeps 7 (favourites), 9 (one dominant colour), 10 (weighted
// palette) and 11 (a list of PUIDs) in its search history for the searches
// it runs through the other operations.
using KVDBCurrentGetStrategy = int;

// Order of the listings: 0 by name, 1 newest first, 2 by creator id, 3 best
// rated first, 4 most applied first. The local listing knows 0 and 3.
using KVDBModuleSortPref = int;

// An application id, compared with the forAppID column.
using KVDBModuleProductId = int;
