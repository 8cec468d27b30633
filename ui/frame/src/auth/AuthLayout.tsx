// The frame of the sign-in pages: the brand beside a card with the title and the form.
import type { ReactNode } from 'react';
import { CalendarDays, MessagesSquare, ShieldCheck, Video } from 'lucide-react';
import { Logo } from '@ui/foundation/src/brand';
import { DRAG_REGION } from '@ui/foundation/src/host/dragRegion';

const FEATURES = [
  { icon: MessagesSquare, text: 'Conversaciones y canales en tiempo real' },
  { icon: CalendarDays, text: 'Calendario personal y empresarial' },
  { icon: Video, text: 'Videollamadas con pantalla compartida' },
  { icon: ShieldCheck, text: 'Datos aislados por empresa' },
];

interface Props {
  title: string;
  subtitle?: string;
  children: ReactNode;
}

export function AuthLayout({ title, subtitle, children }: Props) {
  return (
    <div className="flex h-screen w-screen overflow-hidden bg-surface">
      <aside
        {...DRAG_REGION}
        className="relative hidden min-w-[420px] flex-1 flex-col overflow-hidden bg-chrome p-12 text-white lg:flex"
      >
        <Logo light />
        <div className="mt-auto mb-auto max-w-xl">
          <h2 className="text-[34px] leading-tight font-bold text-white">Tu empresa, conectada en un solo lugar.</h2>
          <p className="mt-4 text-[15px] text-white/75">
            Mensajería, calendario, reuniones y organización de equipos con seguridad empresarial.
          </p>
          <ul className="mt-8 space-y-4">
            {FEATURES.map(({ icon: Icon, text }) => (
              <li key={text} className="flex items-center gap-3 text-[15px] text-white/90">
                <Icon size={20} className="text-accent" aria-hidden />
                {text}
              </li>
            ))}
          </ul>
        </div>
        <p className="text-xs text-white/50">{new Date().getFullYear()} KAVIX Vazedurur</p>
        <svg
          aria-hidden
          className="pointer-events-none absolute right-0 bottom-0 h-64 w-[28rem]"
          viewBox="0 0 448 256"
          preserveAspectRatio="none"
        >
          <path d="M0 200 C 120 120, 220 260, 448 140 L448 256 L0 256 Z" fill="#00D9B5" fillOpacity="0.3" />
          <path d="M80 240 C 200 170, 300 250, 448 190 L448 256 L80 256 Z" fill="#0D8077" fillOpacity="0.3" />
        </svg>
      </aside>
      <main className="relative flex w-full flex-col overflow-y-auto bg-surface lg:w-auto lg:max-w-[560px] lg:min-w-[460px]">
        <div {...DRAG_REGION} className="h-10 shrink-0" />
        <div className="mx-auto flex w-full max-w-[400px] flex-1 flex-col justify-center px-6 pb-10">
          <div className="mb-8 lg:hidden">
            <Logo />
          </div>
          <h1 className="text-2xl font-bold text-text">{title}</h1>
          {subtitle && <p className="mt-1 text-sm text-muted">{subtitle}</p>}
          <div className="mt-7">{children}</div>
        </div>
      </main>
    </div>
  );
}
