#pragma once

#include <cstring>

// A growable array of pointers that grows in steps of `growStep` slots (256 by default).
// An owning list deletes its elements when it is cleared or destroyed; a referencing list
// (the title catalogue) frees only its array. Reading outside [0, count) yields nullptr.
template <class T>
class PtrList {
 public:
  enum Ownership { Owning, Referencing };

  explicit PtrList(Ownership ownership = Owning, unsigned growStep = 256)
      : ownership_(ownership), growStep_(growStep == 0 ? 1 : growStep) {}
  ~PtrList() { clear(); }
  PtrList(const PtrList&) = delete;
  PtrList& operator=(const PtrList&) = delete;

  int count() const { return count_; }
  unsigned capacity() const { return capacity_; }
  unsigned growStep() const { return growStep_; }
  bool ownsElements() const { return ownership_ == Owning; }

  T* at(int index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }
  T* operator[](int index) const { return at(index); }

  void append(T* item) { insert(count_, item); }

  // Stores item at position (0..count), shifting the later pointers up by one slot.
  void insert(int position, T* item) {
    if (position < 0) position = 0;
    if (position > count_) position = count_;
    grow(static_cast<unsigned>(count_) + 1);
    std::memmove(items_ + position + 1, items_ + position,
                 sizeof(T*) * static_cast<unsigned>(count_ - position));
    items_[position] = item;
    ++count_;
  }

  // Makes room for n elements: the capacity becomes the smallest multiple of growStep >= n.
  void grow(unsigned n) {
    if (capacity_ >= n) return;
    const unsigned newCapacity = (n + growStep_ - 1) / growStep_ * growStep_;
    T** newItems = new T*[newCapacity];
    if (count_ > 0) std::memcpy(newItems, items_, sizeof(T*) * static_cast<unsigned>(count_));
    delete[] items_;
    items_ = newItems;
    capacity_ = newCapacity;
  }

  // Deletes the elements of an owning list and frees the array.
  void clear() {
    if (ownership_ == Owning) {
      for (int i = 0; i < count_; ++i) delete items_[i];
    }
    delete[] items_;
    items_ = nullptr;
    capacity_ = 0;
    count_ = 0;
  }

  T* const* begin() const { return items_; }
  T* const* end() const { return items_ + count_; }

 private:
  Ownership ownership_;
  unsigned growStep_;
  T** items_ = nullptr;
  unsigned capacity_ = 0;
  int count_ = 0;
};
