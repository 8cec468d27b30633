// The call's quality figures: the panel, its sampler and the figures' shapes.
export { QualityPanel } from './QualityPanel';
export { StatsTable } from './StatsTable';
export { useCallStats } from './useCallStats';
export type { CallStatsRow, CallStatsReport } from './stats';
