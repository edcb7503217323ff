// The process-wide skin-change subject and its receivers: the skin popup broadcasts a new background,
// and every registered receiver (the main window) applies it. UI thread only; no locks.
#pragma once

#include <map>

#include "platform/duilib/UIlib.h"

struct SkinChangedParam {
    bool isColor = false;  // true: a colour; false: an image
    DWORD color = 0;       // ARGB, as the UI library gives colours
    CDuiString image;      // relative to the skin folder, or a full path
};

template <typename ReturnT, typename ParamT>
class ReceiverImplBase;

template <typename ReturnT, typename ParamT>
class ObserverImplBase {
public:
    virtual void AddReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
    virtual void RemoveReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
    virtual ReturnT Broadcast(ParamT param) = 0;
    virtual ReturnT Notify(ParamT param) = 0;
    virtual ~ObserverImplBase() = default;
};

template <typename ReturnT, typename ParamT>
class ReceiverImplBase {
public:
    virtual void AddObserver(ObserverImplBase<ReturnT, ParamT>* observer) = 0;
    virtual void RemoveObserver() = 0;
    virtual ReturnT Receive(ParamT param) = 0;
    virtual ReturnT Respond(ParamT param, ObserverImplBase<ReturnT, ParamT>* observer) = 0;
    virtual ~ReceiverImplBase() = default;
};

template <typename ReturnT, typename ParamT>
class ObserverImpl : public ObserverImplBase<ReturnT, ParamT> {
public:
    using Receiver = ReceiverImplBase<ReturnT, ParamT>;

    void AddReceiver(Receiver* receiver) override {
        if (!receiver) return;
        receivers[count] = receiver;
        receiver->AddObserver(this);
        ++count;
    }
    void RemoveReceiver(Receiver* receiver) override {
        if (!receiver) return;
        for (auto it = receivers.begin(); it != receivers.end(); ++it) {
            if (it->second == receiver) {
                receivers.erase(it);
                return;
            }
        }
    }
    ReturnT Broadcast(ParamT param) override {
        // A receiver may remove itself (or another) while it is called: only those still registered are called.
        const auto snapshot = receivers;
        for (const auto& [key, receiver] : snapshot) {
            auto it = receivers.find(key);
            if (it != receivers.end() && it->second == receiver) receiver->Receive(param);
        }
        return ReturnT();
    }
    ReturnT Notify(ParamT param) override {
        const auto snapshot = receivers;
        for (const auto& [key, receiver] : snapshot) {
            auto it = receivers.find(key);
            if (it != receivers.end() && it->second == receiver) receiver->Respond(param, this);
        }
        return ReturnT();
    }
    std::size_t ReceiverCount() const { return receivers.size(); }

private:
    std::map<int, Receiver*> receivers;
    int count = 0;
};

template <typename ReturnT, typename ParamT>
class ReceiverImpl : public ReceiverImplBase<ReturnT, ParamT> {
public:
    using Observer = ObserverImplBase<ReturnT, ParamT>;

    ReceiverImpl() = default;
    ReceiverImpl(const ReceiverImpl&) = delete;
    ReceiverImpl& operator=(const ReceiverImpl&) = delete;
    // A receiver that goes away leaves no pointer to itself in a subject that outlives it.
    ~ReceiverImpl() override { RemoveObserver(); }

    void AddObserver(Observer* observer) override {
        observers[count] = observer;
        ++count;
    }
    void RemoveObserver() override {
        const auto known = observers;
        observers.clear();
        for (const auto& [key, observer] : known) observer->RemoveReceiver(this);
    }
    ReturnT Receive(ParamT) override { return ReturnT(); }
    ReturnT Respond(ParamT, Observer*) override { return ReturnT(); }

private:
    std::map<int, Observer*> observers;
    int count = 0;
};

using SkinChangeSubject = ObserverImpl<int, SkinChangedParam>;
using SkinChangeReceiver = ReceiverImpl<int, SkinChangedParam>;

// The one subject of the process, created on first use and never destroyed.
SkinChangeSubject& GetSkinChangeSubject();
