// What the frame leaves for the subsystems above it to fill: the application's entry hands them in
// through `Root`; the frame itself names none of them.
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';

export interface FrameSlots {
  // Mounted around the company frame while a company is open (the company's providers).
  CompanyProviders: ComponentType<{ children: ReactNode }>;
  // The title bar's own items, left of help and the user menu (the notification bell).
  TitleBarItems: ComponentType;
}

const Pass = ({ children }: { children: ReactNode }) => <>{children}</>;
const Nothing = () => null;

export const EMPTY_SLOTS: FrameSlots = { CompanyProviders: Pass, TitleBarItems: Nothing };

const SlotsContext = createContext<FrameSlots>(EMPTY_SLOTS);

export function FrameSlotsProvider({ slots, children }: { slots?: Partial<FrameSlots>; children: ReactNode }) {
  return <SlotsContext.Provider value={{ ...EMPTY_SLOTS, ...slots }}>{children}</SlotsContext.Provider>;
}

export function useFrameSlots(): FrameSlots {
  return useContext(SlotsContext);
}
