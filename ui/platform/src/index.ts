// What the platform console gives the rest of the interface.
export { PlatformConsole } from './PlatformConsole';
export { PlatformHeader, PlatformLoading, PlatformStatCard, UsageBar } from './widgets';
