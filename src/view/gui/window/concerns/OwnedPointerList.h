#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// An ordered list that owns its objects through std::unique_ptr and hands out
// plain pointers: iterating, indexing, front() and back() give T*, so code that
// reads the list reads like code over a vector of pointers, while erasing an
// entry, clearing the list or destroying it deletes the objects.
template <class T>
class OwnedPointerList
{
  using Storage = std::vector<std::unique_ptr<T>>;

public:
  // A random-access iterator whose elements are the plain pointers.
  class const_iterator
  {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T* const*;
    using reference = T*;

    const_iterator() = default;
    explicit const_iterator(typename Storage::const_iterator position) : m_position(position) {}

    T* operator*() const { return m_position->get(); }
    T* operator[](difference_type offset) const { return m_position[offset].get(); }
    const_iterator& operator++()
    {
      ++m_position;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(m_position++); }
    const_iterator& operator--()
    {
      --m_position;
      return *this;
    }
    const_iterator operator--(int) { return const_iterator(m_position--); }
    const_iterator& operator+=(difference_type offset)
    {
      m_position += offset;
      return *this;
    }
    const_iterator& operator-=(difference_type offset)
    {
      m_position -= offset;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
    friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
    friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b)
    {
      return a.m_position - b.m_position;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_position == b.m_position; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_position != b.m_position; }
    friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.m_position < b.m_position; }
    friend bool operator>(const const_iterator& a, const const_iterator& b) { return a.m_position > b.m_position; }
    friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a.m_position <= b.m_position; }
    friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a.m_position >= b.m_position; }

  private:
    friend class OwnedPointerList;
    typename Storage::const_iterator m_position;
  };
  using iterator = const_iterator;

  const_iterator begin() const { return const_iterator(m_objects.cbegin()); }
  const_iterator end() const { return const_iterator(m_objects.cend()); }
  std::size_t size() const { return m_objects.size(); }
  bool empty() const { return m_objects.empty(); }
  T* operator[](std::size_t index) const { return m_objects[index].get(); }
  T* front() const { return m_objects.front().get(); }
  T* back() const { return m_objects.back().get(); }

  // The pointers in list order (for a call that takes a vector).
  std::vector<T*> Pointers() const { return std::vector<T*>(begin(), end()); }

  void push_back(std::unique_ptr<T> object) { m_objects.push_back(std::move(object)); }

  // Removes the entry and hands its object to the caller, who decides when it
  // goes (for example after the rest of the window has let go of it).
  std::unique_ptr<T> Take(const_iterator position)
  {
    const auto index = position.m_position - m_objects.cbegin();
    std::unique_ptr<T> taken = std::move(m_objects[static_cast<std::size_t>(index)]);
    m_objects.erase(position.m_position);
    return taken;
  }

  // Deletes the objects in list order.
  void clear()
  {
    for (std::unique_ptr<T>& object : m_objects)
    {
      object.reset();
    }
    m_objects.clear();
  }

private:
  Storage m_objects;
};
