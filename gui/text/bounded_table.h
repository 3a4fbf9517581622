// A hash table of fixed capacity for the text layer's caches: open addressing over slots
// allocated once, emptied whole (in one step) when it holds its limit, so that neither its
// memory nor the work of a lookup grows with use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace epd_text {

// Mixes a 64-bit key into a well-spread hash.
inline uint64_t MixBits(uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    return v ^ (v >> 33);
}

// Key: equality comparable, with a uint64_t Hash() const.
template <typename Key, typename Value>
class BoundedTable {
  public:
    explicit BoundedTable(std::size_t limit) : limit_(limit < 1 ? 1 : limit) {
        std::size_t slots = 2;
        while (slots < 2 * limit_) {
            slots *= 2;  // at most half full: probes stay short
        }
        slots_.resize(slots);
        mask_ = slots - 1;
    }

    Value* Find(const Key& key) {
        for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.generation != generation_) {
                return nullptr;
            }
            if (s.key == key) {
                return &s.value;
            }
        }
    }

    // A new entry for a key that Find did not find; the table is emptied first if it holds
    // its limit, which `flushed` reports.
    Value& Insert(const Key& key, bool& flushed) {
        flushed = count_ >= limit_;
        if (flushed) {
            Clear();
        }
        std::size_t i = Home(key);
        while (slots_[i].generation == generation_) {
            i = (i + 1) & mask_;
        }
        ++count_;
        slots_[i].generation = generation_;
        slots_[i].key = key;
        slots_[i].value = Value{};
        return slots_[i].value;
    }

    // Every entry gone: the slots of older generations count as empty.
    void Clear() {
        count_ = 0;
        if (++generation_ == 0) {
            for (Slot& s : slots_) {
                s.generation = 0;
            }
            generation_ = 1;
        }
    }

    std::size_t size() const { return count_; }
    std::size_t limit() const { return limit_; }

  private:
    struct Slot {
        uint32_t generation = 0;  // live only if it is the table's
        Key key{};
        Value value{};
    };

    std::size_t Home(const Key& key) const {
        return static_cast<std::size_t>(MixBits(key.Hash())) & mask_;
    }

    std::size_t limit_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    uint32_t generation_ = 1;
    std::vector<Slot> slots_;
};

}  // namespace epd_text
