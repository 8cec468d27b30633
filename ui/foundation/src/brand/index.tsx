// The product's logo and its mark.
import { cx } from '../kit/cx';

export function LogoMark({ size = 32, className }: { size?: number; className?: string }) {
  return <img src="/kavix-mark.svg" width={size} height={size * 0.82} alt="" draggable={false} className={className} />;
}

// The lock-up; `light` is for the dark frame.
export function Logo({ light = false, className }: { light?: boolean; className?: string }) {
  return (
    <span className={cx('inline-flex items-center gap-2.5 select-none', className)}>
      <LogoMark size={34} />
      <span className="flex flex-col leading-none">
        <span className={cx('text-[17px] font-extrabold tracking-[0.02em]', light ? 'text-white' : 'text-text')}>
          KAVIX
        </span>
        <span
          className={cx('mt-0.5 text-[8.5px] font-medium tracking-[0.32em]', light ? 'text-chrome-text' : 'text-muted')}
        >
          VAZEDURUR
        </span>
      </span>
    </span>
  );
}
