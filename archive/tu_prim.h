#pragma once

#include <cstdint>
#include <cstring>

namespace exlib {

// An owned block of `size` elements, the scratch storage of the archive reader and a general
// byte buffer of the installer. It is never copied or shared. Storage comes from array new
// through `allocate` and goes back through `release`; resizing always runs the same sequence:
// release, empty the fields, then allocate the new count.
template <class T>
class Tu_base {
 public:
  Tu_base() = default;
  Tu_base(const Tu_base&) = delete;
  Tu_base& operator=(const Tu_base&) = delete;
  virtual ~Tu_base() = default;

  // Obtains storage for count elements into `data`, zeroed when zeroFill is set. It neither
  // frees earlier storage nor changes `size`.
  virtual void allocate(uint32_t count, bool zeroFill) = 0;
  // Frees the storage with array delete.
  virtual void release() = 0;

  uint32_t size = 0;  // number of elements
  T* data = nullptr;  // the elements, or null
};

template <class T>
class Tu_prim : public Tu_base<T> {
 public:
  explicit Tu_prim(uint32_t count = 0) { resize(count, true); }
  ~Tu_prim() override {
    release();
    this->size = 0;
    this->data = nullptr;
  }

  void allocate(uint32_t count, bool zeroFill) override {
    this->data = new T[count];
    if (zeroFill) std::memset(this->data, 0, sizeof(T) * count);
  }
  void release() override { delete[] this->data; }

  // Replaces the storage by count elements (none for 0).
  void resize(uint32_t count, bool zeroFill) {
    release();
    this->size = 0;
    this->data = nullptr;
    if (count != 0) {
      this->size = count;
      allocate(count, zeroFill);
    }
  }
};

}  // namespace exlib
