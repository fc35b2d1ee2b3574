#pragma once
// What the presets panel needs of the presets database module. The module
// implements it; tests give a fake. Kept small on purpose: operations are
// added here as the panel comes to use them.

class KvPresetsDatabase {
 public:
  virtual ~KvPresetsDatabase() = default;

  // Deletes the record with that effect id (PUID); an unknown id is no error.
  virtual void removeRecordFromLocalDB(int effectID) = 0;
};
