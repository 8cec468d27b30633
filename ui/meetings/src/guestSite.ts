// Where the guest web page is served: scheme and host, no trailing slash. A build-time setting
// (VITE_GUEST_SITE_URL), like the backend's address.
const configured: string = import.meta.env.VITE_GUEST_SITE_URL || 'https://invitados.kavix.app';

export const GUEST_SITE_URL: string = configured.replace(/\/+$/, '');
