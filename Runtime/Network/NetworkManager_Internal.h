#pragma once
// What the manager's files share and nothing else needs: the internal remote calls and the walks over the network
// views that the manager's set-up, player bookkeeping and send rounds make.

class NetworkManager;

// Registers "__RPCNetworkInstantiate", "__RPCReceiveViewIDBatch", "__RPCRequestViewIDBatch", "__RPCNetworkDestroy".
void RegisterInternalRPCs(NetworkManager& manager);
// Every view forgets its owner and its initial-state bits (on disconnect).
void ForgetViewOwnership(NetworkManager& manager);
// Every view puts the init index in scope; a reused index also clears the view's initial-state bit for it.
void ReuseInitIndexInViews(NetworkManager& manager, int initIndex, bool reused);
// One send round: each synchronised view whose group sends.
void SendViewStates(NetworkManager& manager);
// Every view forgets the manager (it is going away).
void DetachViews(NetworkManager& manager);
// Registers "__RPCNetworkDestroy".
void RegisterNetworkDestroyRPC(NetworkManager& manager);
