/*
 * Links live inside the objects they connect, so the list operations allocate nothing. The
 * sentinel closes the ring, which lets insertion and removal skip null checks; a list must be
 * initialised before use and stay at its address, since neighbours point into it.
 */
#pragma once
// Intrusive doubly linked lists with a sentinel head, as every Tessel list is.
#include <cstddef>

struct TwLLLink {
    TwLLLink* next;
    TwLLLink* prev;
};

struct TwLinkList {
    TwLLLink link;
};

inline void twLinkListInit(TwLinkList* list) { list->link.next = list->link.prev = &list->link; }
inline bool twLinkListEmpty(const TwLinkList* list) { return list->link.next == &list->link; }
inline TwLLLink* twLinkListFirst(TwLinkList* list) { return list->link.next; }
inline TwLLLink* twLinkListLast(TwLinkList* list) { return list->link.prev; }
inline TwLLLink* twLinkListTerminator(TwLinkList* list) { return &list->link; }

// Inserts at the head.
inline void twLinkListAdd(TwLinkList* list, TwLLLink* link)
{
    link->next = list->link.next;
    link->prev = &list->link;
    list->link.next->prev = link;
    list->link.next = link;
}

// Needs no list argument, but the removed link keeps its old pointers and must not be removed
// again before being re-added.
inline void twLLLinkRemove(TwLLLink* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
}

#define TW_LLLINK_DATA(link, type, member) \
    reinterpret_cast<type*>(reinterpret_cast<char*>(link) - offsetof(type, member))
