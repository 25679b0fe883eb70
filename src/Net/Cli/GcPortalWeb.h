// The portal web client: sign-in requests to the account portal, one operation at a time.
// Minimal until the portal sign-in lands: no portal client exists.
#pragma once

// Creates the portal client for the portal host text (empty: the deployment's); false
// when start-up must stop.
bool GcPortalWebInit(const char16_t* portal);
// Cancels the running web operation.
void GcPortalWebCancel();
// Frees the list of game accounts of the portal account.
void GcPortalWebFreeAccounts();
// Closes the web session.
void GcWebClose();
