// How the incremental objects keep their state: built in an EngineStorage,
// either one of their own, allocated here and freed with the state, or the
// caller's, which stays the caller's to free.
//
// A Compressor or an Expander holds two pointers, its state and the storage
// it owns (null when the state sits on the caller's storage). The public
// header fixes those members, so the holder works through references to
// them and keeps the pair consistent: construction, destruction and moves.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "condense/condense.hpp"

namespace condense::api {

template <class State>
class EngineHolder {
  static_assert(sizeof(State) <= engine_storage_size, "an engine state must fit in EngineStorage");
  static_assert(alignof(State) <= engine_storage_alignment,
                "an engine state must be aligned as EngineStorage is");

 public:
  // Works on an object's `state` and `owned_storage` members.
  EngineHolder(State*& state, EngineStorage*& owned_storage) noexcept
      : state_(state), owned_storage_(owned_storage) {}

  // Builds the state from `args` in storage of its own. Expects an empty
  // pair; when the state's constructor throws, the storage is freed and the
  // pair stays empty.
  template <class... Args>
  void place_in_own_storage(Args&&... args) {
    // Default-initialised, not cleared: the state's constructor writes what it
    // will read, so the storage a pass of another mode leaves unused is never
    // touched.
    std::unique_ptr<EngineStorage> storage(new EngineStorage);
    state_ = new (storage->bytes) State(std::forward<Args>(args)...);
    owned_storage_ = storage.release();
  }

  // Builds the state from `args` in the caller's `storage`. Expects an empty
  // pair.
  template <class... Args>
  void place_in(EngineStorage& storage, Args&&... args) {
    state_ = new (storage.bytes) State(std::forward<Args>(args)...);
  }

  // Builds the state anew from `args` where it is, in the storage it has
  // (its own or the caller's), after destroying the one there: nothing is
  // allocated. Expects a placed pair; should the constructor throw, the
  // storage stays held and the state empty, as after a move.
  template <class... Args>
  void rebuild(Args&&... args) {
    void* where = state_;
    state_->~State();
    state_ = nullptr;
    state_ = new (where) State(std::forward<Args>(args)...);
  }

  // Destroys the state, frees the storage if it is owned, and empties the
  // pair. An empty pair (never placed, or moved from) is left as it is.
  void release() noexcept {
    if (state_ != nullptr) state_->~State();
    delete owned_storage_;
    state_ = nullptr;
    owned_storage_ = nullptr;
  }

  // Releases what this pair holds and takes over what `other` holds, leaving
  // `other` empty. Taking from itself changes nothing.
  void take_from(EngineHolder other) noexcept {
    if (&other.state_ == &state_) return;
    release();
    state_ = std::exchange(other.state_, nullptr);
    owned_storage_ = std::exchange(other.owned_storage_, nullptr);
  }

 private:
  State*& state_;
  EngineStorage*& owned_storage_;
};

}  // namespace condense::api
